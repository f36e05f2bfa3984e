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

// Runs in the page: for each tab of the tab row `selector`, how far its name stands from its
// border edges and from the inside of its focus ring, and whether it lies inside the row; and
// whether the row has room for every tab with its full side padding (`pad`, each side). The ring
// is read from the focused tab, so each tab is focused in turn (after a key press, so that the
// ring shows) and focus is put back.
function tabClearances(selector, pad) {
  const row = document.querySelector(selector);
  const tabs = [...row.querySelectorAll('[role="tab"]')];
  const was = document.activeElement;
  const natural = (tab) => {
    const cs = getComputedStyle(tab);
    const probe = document.createElement('span');
    probe.textContent = tab.textContent;
    probe.style.cssText = 'position:absolute;visibility:hidden;white-space:nowrap';
    probe.style.font = cs.font;
    document.body.appendChild(probe);
    const width = probe.getBoundingClientRect().width;
    probe.remove();
    return width + 2 * pad + parseFloat(cs.borderLeftWidth) + parseFloat(cs.borderRightWidth);
  };
  const gap = parseFloat(getComputedStyle(row).columnGap) || 0;
  const wanted = tabs.reduce((sum, tab) => sum + natural(tab), 0) + gap * (tabs.length - 1);
  const room = wanted <= row.clientWidth - 1;
  const rb = row.getBoundingClientRect();
  const out = tabs.map((tab) => {
    const b = tab.getBoundingClientRect();
    tab.focus();
    const cs = getComputedStyle(tab);
    const range = document.createRange();
    range.selectNodeContents(tab);
    const rects = [...range.getClientRects()].filter((r) => r.width > 0);
    const text = { left: Math.min(...rects.map((r) => r.left)), right: Math.max(...rects.map((r) => r.right)) };
    const inset = Math.min(text.left - b.left, b.right - text.right);
    // A ring drawn inside the tab (a negative offset) comes that close to the name.
    const offset = parseFloat(cs.outlineOffset);
    return {
      name: tab.textContent,
      inside: b.left >= rb.left - 0.5 && b.right <= rb.right + 0.5,
      ring: tab.matches(':focus-visible') && cs.outlineStyle !== 'none',
      inset: Math.round(inset * 10) / 10,
      clear: Math.round((inset + offset) * 10) / 10,
    };
  });
  if (was && typeof was.focus === 'function') was.focus();
  return { room, tabs: out };
}

// Runs in the test, on what tabClearances answered: the faults of the row's tabs, each said with
// `where` and the tab's name.
function tabFaults(row, where) {
  const faults = [];
  for (const tab of row.tabs) {
    const at = `${where}: "${tab.name}"`;
    if (!tab.inside) faults.push(`${at} leaves its row`);
    if (!tab.ring) faults.push(`${at} shows no ring`);
    if (tab.clear < 2) faults.push(`${at} stands ${tab.clear} px from its ring`);
    if (row.room && tab.inset < 12) faults.push(`${at} stands ${tab.inset} px from its edge with room to spare`);
  }
  return faults;
}

// Runs in the page: for each row of the list `list` (its id) that holds `part` (its message
// column, its path line), the share of the row's inner width that part takes, and whether the
// row's buttons stand beside it or under it.
function rowShares(list, part) {
  return [...document.querySelectorAll(`#${list} > li`)].filter((li) => li.querySelector(part)).map((li) => {
    const cs = getComputedStyle(li);
    const inner = li.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
    const main = li.querySelector(part).getBoundingClientRect();
    const btns = li.querySelector('.btns').getBoundingClientRect();
    return { share: Math.round((main.width / inner) * 100) / 100, beside: btns.top < main.bottom - 0.5 };
  });
}

// Runs in the page: the shown check boxes of the cleaner's list in page order, each with its
// centre's distance to the next one's and the height of the row (label) that holds it.
function cleanerBoxes() {
  const boxes = [...document.querySelectorAll('#cl-list input[type="checkbox"]')].filter((b) => b.getClientRects().length > 0);
  const centre = (el) => {
    const r = el.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  };
  return boxes.map((box, i) => {
    const next = boxes[i + 1];
    const a = centre(box);
    const b = next ? centre(next) : null;
    return {
      name: box.dataset.cl || box.dataset.clgroup,
      apart: b ? Math.round(Math.hypot(b.x - a.x, b.y - a.y) * 10) / 10 : null,
      row: Math.round(box.closest('label').getBoundingClientRect().height * 10) / 10,
    };
  });
}

// Runs in the page: the points on a grid over the element `selector` (1 px in from its edges, and
// clear of its rounded corners) where a press would reach something other than that element or
// what it holds.
function pressMisses(selector) {
  const el = document.querySelector(selector);
  const r = el.getBoundingClientRect();
  const round = Math.min(parseFloat(getComputedStyle(el).borderTopLeftRadius) || 0, r.height / 2);
  const misses = [];
  for (let y = r.top + 1; y <= r.bottom - 1; y += 2) {
    for (let x = r.left + Math.max(1, round); x <= r.right - Math.max(1, round); x += 4) {
      const hit = document.elementFromPoint(x, y);
      if (hit == null || !el.contains(hit)) misses.push(`${Math.round(x - r.left)},${Math.round(y - r.top)}: ${hit ? hit.getAttribute('class') || hit.tagName : 'nothing'}`);
    }
  }
  return misses;
}

// Runs in the page: each title line of `list`, with its tooltip, whether its name is cut, and
// whether its version shows whole inside the line.
function titleLines(list) {
  return [...document.querySelectorAll(`#${list} .title`)].map((title) => {
    const line = title.getBoundingClientRect();
    const name = title.querySelector('.cut');
    const ver = title.querySelector('.ver');
    const v = ver && ver.getBoundingClientRect();
    return {
      text: title.textContent,
      tip: title.title,
      nameCut: name.scrollWidth > name.clientWidth,
      version: ver == null ? null : v.left >= line.left - 0.5 && v.right <= line.right + 0.5 && ver.scrollWidth <= ver.clientWidth && v.width > 0,
    };
  });
}

// Runs in the page: what runs out of its box, one line per fault. `sideways` names a box that must
// not scroll sideways; each rule takes the shown elements matching `sel` and checks, as it asks:
//   cut (unless false): the element's text fits its own box (`slack` px allowed, 1 unless given),
//     unless the element matches `cutUnless`;
//   in: the element stays inside the content box of its closest holder matching `in` (its
//     border box with box: 'border');
//   minWidth: the element keeps at least that many px;
//   apart: the element's shown children do not cover one another;
//   together: the element's shown children stand on one line (their tops level).
function layoutFaults({ sideways, rules }) {
  const faults = [];
  const shown = (el) => el.offsetParent !== null;
  const name = (el) => (el.textContent || el.placeholder || el.id || String(el.className)).trim().replace(/\s+/g, ' ').slice(0, 40);
  const holderName = (el) => String(el.className).split(' ')[0] || el.id || el.tagName.toLowerCase();
  const box = (el, kind) => {
    const r = el.getBoundingClientRect();
    if (kind === 'border') return r;
    const cs = getComputedStyle(el);
    return {
      left: r.left + parseFloat(cs.borderLeftWidth) + parseFloat(cs.paddingLeft),
      right: r.right - parseFloat(cs.borderRightWidth) - parseFloat(cs.paddingRight),
    };
  };
  const cover = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
  if (sideways) {
    const el = document.querySelector(sideways);
    if (el.scrollWidth > el.clientWidth + 1) faults.push('the content scrolls sideways by ' + (el.scrollWidth - el.clientWidth) + ' px');
  }
  for (const rule of rules) {
    for (const el of [...document.querySelectorAll(rule.sel)].filter(shown)) {
      const b = el.getBoundingClientRect();
      if (rule.cut !== false && !(rule.cutUnless && el.matches(rule.cutUnless))
        && el.scrollWidth > el.clientWidth + (rule.slack === undefined ? 1 : rule.slack)) {
        faults.push(`"${name(el)}" is cut`);
      }
      if (rule.in) {
        const holder = el.parentElement.closest(rule.in);
        const hb = box(holder, rule.box);
        const by = Math.max(hb.left - b.left, b.right - hb.right);
        if (by > 0.5) faults.push(`"${name(el)}" leaves its ${holderName(holder)} by ${Math.round(by)} px`);
      }
      if (rule.minWidth && b.width < rule.minWidth) faults.push(`"${name(el)}" keeps ${Math.round(b.width)} px`);
      if (rule.together) {
        const tops = [...el.children].filter(shown).map((part) => part.getBoundingClientRect().top);
        if (Math.max(...tops) - Math.min(...tops) > 0.5) faults.push(`"${name(el)}" breaks over more than one line`);
      }
      if (rule.apart) {
        const parts = [...el.children].filter(shown);
        parts.forEach((part, i) => {
          for (const other of parts.slice(i + 1)) {
            if (cover(part.getBoundingClientRect(), other.getBoundingClientRect())) faults.push(`"${name(part)}" and "${name(other)}" overlap`);
          }
        });
      }
    }
  }
  return faults;
}

// Every shown button, tab, select and search box of the shown page and of the side bar, against
// its own box (text not cut) and the box that holds it; the statistics' texts whole in their boxes;
// list rows also keep room for their text.
const CONTROLS_FIT = {
  sideways: '.content',
  rules: [
    { sel: '.page:not([hidden]) :is(button, select, input.search), .side button', in: 'li, .tile, .hero, .card, .stat, .side, .page' },
    { sel: '.page:not([hidden]) .stat > *', in: '.stat' },
    { sel: '.page:not([hidden]) .list li .main', minWidth: 120, cut: false },
    { sel: '.page:not([hidden]) .list .btns', together: true, cut: false },
  ],
};

module.exports = { layoutFaults, CONTROLS_FIT, armingShapes, tabClearances, tabFaults, rowShares, cleanerBoxes, pressMisses, titleLines };
