'use strict';
// Layout measures taken in the page by the Chromium tests and by the real window's (WebKitGTK)
// end-to-end run alike; each function is sent to the engine as its source, so it is whole in
// itself and returns plain data.

// Runs in the page: the row that holds the button `selector`, its card and every button of the
// row (left, top, width, height, to half a pixel), before and after the button's first click,
// which arms it; the mark is then taken off as its timer would. `armed` tells whether the click
// armed it.
function armingShapes(selector) {
  const button = document.querySelector(selector);
  const row = button.closest('li, .cl-buttons');
  const card = row.closest('.card') || row;
  const box = (el) => {
    const r = el.getBoundingClientRect();
    return [r.left, r.top, r.width, r.height].map((v) => Math.round(v * 2) / 2);
  };
  const shape = () => ({ card: box(card), row: box(row), buttons: [...row.querySelectorAll('button')].map(box) });
  const before = shape();
  const own = button.textContent;
  button.click();
  const armed = button.dataset.armed === '1' && button.textContent !== own;
  const after = shape();
  const shown = button.querySelector(':scope > .label') || button;
  delete button.dataset.armed;
  if (button.dataset.text !== undefined) shown.textContent = button.dataset.text;
  delete button.dataset.text;
  return { armed, before, after };
}

module.exports = { armingShapes };
