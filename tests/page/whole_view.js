'use strict';
// What a picture of a view for the look run waits for and takes in, read in the page by the
// Chromium pictures and by the real window's (WebKitGTK) alike; each function is sent to the
// engine as its source.

// Runs in the page: how many px the window lacks for nothing in the shown view to scroll: the
// content, and any box in it that scrolls on its own (the cleaner's lists are as high as the
// window lets them, so they grow with it).
function heightShort() {
  const content = document.querySelector('.content');
  let short = content.scrollHeight - content.clientHeight;
  for (const el of content.querySelectorAll('*')) {
    if (el.clientHeight === 0 || el.scrollHeight <= el.clientHeight) continue;
    const y = getComputedStyle(el).overflowY;
    if (y === 'auto' || y === 'scroll') short = Math.max(short, el.scrollHeight - el.clientHeight);
  }
  return short;
}

// Runs in the page: the transitions and animations that are still to end, one line each. One
// that never ends (an endless spinner) is left out: no picture could wait for it.
function stillMoving() {
  const named = (el) => (el == null ? '?' : el.id || String(el.getAttribute('class') || el.tagName.toLowerCase()));
  return document.getAnimations()
    .filter((a) => a.playState !== 'finished' && a.playState !== 'idle'
      && (a.effect == null || a.effect.getComputedTiming().endTime !== Infinity))
    .map((a) => `${named(a.effect && a.effect.target)} ${a.transitionProperty || a.animationName || 'animation'}`);
}

module.exports = { heightShort, stillMoving };
