'use strict';
// The search box's placeholder as the engine draws it, read by the Chromium tests and by the real
// window's (WebKitGTK) end-to-end run alike; the functions are sent to the engine as their source.
// Script cannot read a placeholder's colour in every engine (WebKit answers the box's own), so its
// pixels are read: a copy of the box with the placeholder set large enough that the letters' stems
// are drawn in the colour itself, and a picture of the window with that copy on top.

// Runs in the page: puts the copy on top of the page (the caller takes the picture and removes
// #placeholder-copy) and returns the box's background colour and where the copy stands.
function placeholderCopy() {
  const copy = document.getElementById('app-q').cloneNode();
  copy.id = 'placeholder-copy';
  copy.value = '';
  Object.assign(copy.style, {
    position: 'fixed', left: '0', top: '0', zIndex: '10', width: '480px', height: 'auto', fontSize: '64px', padding: '8px 24px',
  });
  document.body.append(copy);
  const r = copy.getBoundingClientRect();
  return { background: getComputedStyle(copy).backgroundColor, rect: { left: r.left, top: r.top, width: r.width, height: r.height } };
}

// Runs in the page: from a picture of the window (PNG, base64) and what placeholderCopy answered,
// the contrast of the pixel inside the copy that stands out from its background most (the
// letters' ink). The copy's edges are left out: its rounded corners show what lies beneath.
async function inkContrast(png, { background, rect }) {
  const image = new Image();
  image.src = 'data:image/png;base64,' + png;
  await image.decode();
  const canvas = document.createElement('canvas');
  canvas.width = image.width;
  canvas.height = image.height;
  const context = canvas.getContext('2d');
  context.drawImage(image, 0, 0);
  const { data } = context.getImageData(0, 0, image.width, image.height);
  const lum = (r, g, b) => {
    const c = [r, g, b].map((x) => {
      const s = x / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
  };
  const [r, g, b] = background.match(/rgba?\(([^)]+)\)/)[1].split(/[ ,/]+/).filter(Boolean).map(Number);
  const behind = lum(r, g, b);
  const edge = 10;
  const scale = devicePixelRatio;
  const [x0, y0] = [Math.ceil((rect.left + edge) * scale), Math.ceil((rect.top + edge) * scale)];
  const [x1, y1] = [Math.floor((rect.left + rect.width - edge) * scale), Math.floor((rect.top + rect.height - edge) * scale)];
  let best = 1;
  for (let y = y0; y < Math.min(y1, image.height); y++) {
    for (let x = x0; x < Math.min(x1, image.width); x++) {
      const i = (y * image.width + x) * 4;
      const [hi, lo] = [lum(data[i], data[i + 1], data[i + 2]), behind].sort((a, c) => c - a);
      best = Math.max(best, (hi + 0.05) / (lo + 0.05));
    }
  }
  return Math.round(best * 100) / 100;
}

module.exports = { placeholderCopy, inkContrast };
