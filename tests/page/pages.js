'use strict';
// The page's pages in the order index.html holds them: the `section.page` elements, each with the
// id "page-<name>". The tests that visit every page take the list from here.
const fs = require('node:fs');
const path = require('node:path');

const INDEX = path.join(__dirname, '..', '..', 'frontend', 'index.html');

function pagesOf(html) {
  const pages = [];
  for (const [tag] of html.matchAll(/<section\b[^>]*>/g)) {
    const id = /\bid="page-([a-z]+)"/.exec(tag);
    if (id && /\bclass="([^"]*\s)?page(\s[^"]*)?"/.test(tag)) pages.push(id[1]);
  }
  if (pages.length === 0) throw new Error(`${INDEX}: no <section id="page-…" class="page">`);
  return pages;
}

const PAGES = pagesOf(fs.readFileSync(INDEX, 'utf8'));

module.exports = { PAGES, pagesOf };
