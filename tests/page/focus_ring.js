'use strict';
// Where focus is, and the focus ring as the page draws it, read in the page by the Chromium tests
// and by the real window's (WebKitGTK) end-to-end run alike; the functions are sent to the engine
// as their source.

// Runs in the page: what the focused element's ring looks like and how it stands out from the
// colour behind it (the first ancestor with a background of its own), where the element is
// against the status line, and whether it sits in the side bar; null while the document itself
// has focus.
function focusRing() {
  const el = document.activeElement;
  if (el == null || el === document.body || el === document.documentElement) return null;
  const rgb = (text) => {
    const m = text.match(/rgba?\(([^)]+)\)/);
    const v = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
    return { r: v[0], g: v[1], b: v[2], a: v.length > 3 ? v[3] : 1 };
  };
  const lum = ({ r, g, b }) => {
    const c = [r, g, b].map((x) => {
      const s = x / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
  };
  let behind = null;
  for (let up = el.parentElement; up && !behind; up = up.parentElement) {
    const c = rgb(getComputedStyle(up).backgroundColor);
    if (c.a > 0) behind = c;
  }
  const cs = getComputedStyle(el);
  const ring = rgb(cs.outlineColor);
  const [hi, lo] = [lum(ring), lum(behind)].sort((a, b) => b - a);
  const name = (el.id || el.dataset.page || el.dataset.tool || el.dataset.tab || el.dataset.goto || el.className || el.tagName)
    + ' ' + (el.textContent || '').trim().slice(0, 20);
  // How far the element and its ring reach under the status line while it shows a text.
  const toast = document.getElementById('action-msg');
  const under = toast.textContent === '' ? 0 : el.getBoundingClientRect().bottom + 4 - toast.getBoundingClientRect().top;
  return {
    name, style: cs.outlineStyle, width: parseFloat(cs.outlineWidth), alpha: ring.a,
    contrast: Math.round(((hi + 0.05) / (lo + 0.05)) * 100) / 100,
    side: el.closest('.side') != null, goto: el.dataset.goto || null, under,
  };
}

// Runs in the page: whether focus is on the element that `selector` matches, and what has it (the
// page itself when nothing does).
function focusOn(selector) {
  const el = document.activeElement;
  const name = el == null || el === document.body || el === document.documentElement ? 'the page'
    : el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') + [...el.attributes].filter((a) => a.name.startsWith('data-') && a.name !== 'data-label' && a.name !== 'data-confirm')
      .map((a) => `[${a.name}="${a.value}"]`).join('') + ' "' + (el.textContent || '').trim().slice(0, 30) + '"';
  return { on: el != null && el === document.querySelector(selector), name };
}

module.exports = { focusRing, focusOn };
