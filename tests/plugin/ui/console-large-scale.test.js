'use strict';

// The console at a large UI scale in a window too small for it (150 % in the design size's
// 1120 x 860, where the sheet has 747 px to lay out in), in both engines: what does not fit is
// cut short, and nothing runs over anything else. The band bar's identity and width note give
// way to the knobs and its buttons; the filter table's heads and fields keep apart.
const test = require('node:test');
const assert = require('node:assert/strict');
const { browserForTests, seedDevices, seedRestore } = require('./browser-harness.js');
const { webkitForTests } = require('./webkit-harness.js');

const engines = { Chromium: browserForTests(test), WebKitGTK: webkitForTests(test) };

// In the page: what of the band bar and the table's first rows is painted where, and what of it
// lands on what it must not.
function overlaps() {
  const box = (r) => ({ left: r.left, right: r.right, top: r.top, bottom: r.bottom });
  const meet = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;
  const cut = (a, b) => ({ left: Math.max(a.left, b.left), right: Math.min(a.right, b.right), top: Math.max(a.top, b.top), bottom: Math.min(a.bottom, b.bottom) });
  // A text's painted boxes, cut to every box above it that clips what overflows.
  const painted = (node, stop) => {
    const range = document.createRange();
    range.selectNodeContents(node);
    let rects = [...range.getClientRects()].map(box).filter((r) => r.right > r.left && r.bottom > r.top);
    for (let up = node.parentElement; up && up !== stop; up = up.parentElement) {
      if (getComputedStyle(up).overflowX !== 'visible') rects = rects.map((r) => cut(r, box(up.getBoundingClientRect())));
    }
    return rects.filter((r) => r.right - r.left > 0.5 && r.bottom - r.top > 0.5);
  };
  const texts = (root) => {
    const found = [];
    const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n = walk.nextNode(); n; n = walk.nextNode()) if (n.textContent.trim()) found.push(n);
    return found;
  };
  const bar = document.querySelector('.bandbar');
  const knobs = box(document.querySelector('.knobrow').getBoundingClientRect());
  const faults = [];
  for (const side of ['.bb-id', '.bb-act']) {
    for (const text of texts(document.querySelector(side))) {
      if (painted(text, bar).some((r) => meet(r, knobs))) faults.push(`"${text.textContent.trim()}" runs over the knobs`);
    }
  }
  const barBox = box(bar.getBoundingClientRect());
  for (const button of document.querySelectorAll('.bb-act button')) {
    const r = box(button.getBoundingClientRect());
    if (meet(r, knobs)) faults.push(`${button.className} runs over the knobs`);
    if (r.left < barBox.left || r.right > barBox.right) faults.push(`${button.className} leaves the bar`);
  }
  // The table: side by side, heads and fields keep at least 4 px apart.
  const apart = (list, what) => {
    for (let i = 1; i < list.length; i++) {
      if (list[i].left - list[i - 1].right < 4) faults.push(`${what} ${i - 1} and ${i} touch`);
    }
  };
  apart([...document.querySelectorAll('.bandtable th')].map((th) => painted(th, null)[0]).filter(Boolean), 'heads');
  apart([...document.querySelectorAll('.bandtable tbody tr:first-child :is(input, select)')].map((n) => box(n.getBoundingClientRect())), 'fields');
  return faults;
}

for (const [engine, withConsole] of Object.entries(engines)) {
  test(`${engine}: at 150 % in a 1120 x 860 window nothing of the band bar or the filter table runs over anything else`, async () => {
    await withConsole({ viewport: { width: 1120, height: 860 }, storageSeed: { 'brindle.plugin.ui.v1': '1.5' } }, async (page) => {
      await page.hostSend('devices', seedDevices());
      await page.hostSend('restore', seedRestore());
      await page.click('[data-key="cell:filters"]');
      // A one-channel band: its identity carries the channel pill too.
      await page.run(() => document.querySelector('[data-key="row:b2"]').scrollIntoView({ block: 'center' }));
      await page.click('[data-key="row:b2"] td.who');
      await page.settle();
      assert.equal(await page.run(() => document.documentElement.style.getPropertyValue('--ui')), '1.5');
      assert.deepEqual(await page.run(overlaps), []);
    });
  });
}
