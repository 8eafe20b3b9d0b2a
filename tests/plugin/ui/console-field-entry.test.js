'use strict';

// Entering the console's typed fields with the pointer, as a person does, in both engines and
// above all in WebKitGTK, the engine the application shows its console in (real clicks, drags and
// keys through the X server there): one click into a field selects its text, so that typing
// replaces the number; a click into the field being edited places the caret, and a drag selects
// part of the number; Tab selects the whole text. And the filter table's last column stays clear
// of a scroll bar drawn over the content.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { browserForTests, seedDevices, seedRestore } = require('./browser-harness.js');
const { webkitForTests, SCREENSHOTS } = require('./webkit-harness.js');
const C = require('../../../plugin/ui/plugin.js');
const Profile = require('../../../ui/js/profile.js');

const ROOM = seedRestore({ delayLeftMs: 0.354, delayRightMs: 0.354 });
const key = (k) => `[data-key="${k}"]`;

const engines = {
  Chromium: {
    withConsole: browserForTests(test),
    press: (page, name) => page.page.keyboard.press(name),
    keys: { tab: 'Tab', enter: 'Enter', escape: 'Escape' },
  },
  WebKitGTK: {
    withConsole: webkitForTests(test),
    press: (page, name) => page.press(name),
    keys: { tab: 'Tab', enter: 'Return', escape: 'Escape' },
  },
};

// Where an element is painted, in the window's pixels (WebKit gives a zoomed element's rectangle
// in its ancestors' units).
function paintedRect(selector) {
  const node = document.querySelector(selector);
  let zoom = 1;
  for (let n = node; n; n = n.parentElement) zoom *= Number(getComputedStyle(n).zoom) || 1;
  const r = node.getBoundingClientRect();
  return { left: r.left * zoom, right: r.right * zoom, top: r.top * zoom, bottom: r.bottom * zoom };
}

// What the page holds of a field: its text, whether it has the focus, and the value its band or
// the state last sent for it (the last "state" message).
function fieldState([k, band, field]) {
  const input = document.querySelector(`[data-key="${k}"]`);
  const sent = window.__rec.emits.filter((e) => e.name === 'state').map((e) => JSON.parse(e.payload));
  const last = sent[sent.length - 1] || null;
  const holder = last && (band ? last.bands.find((b) => b.id === band) : last);
  return { text: input.value, focused: document.activeElement === input, sent: holder ? holder[field] : null };
}

// Where a band's handle is drawn on the plot, in the window's pixels, for the room `json` shows.
async function handleOf(page, json, band) {
  const box = await page.run(() => {
    const canvas = document.querySelector('.plotwrap canvas');
    let zoom = 1;
    for (let n = canvas; n; n = n.parentElement) zoom *= Number(getComputedStyle(n).zoom) || 1;
    const r = canvas.getBoundingClientRect();
    return { left: r.left * zoom, top: r.top * zoom, sx: (r.width * zoom) / canvas.clientWidth, sy: (r.height * zoom) / canvas.clientHeight, width: canvas.clientWidth, height: canvas.clientHeight };
  });
  const g = C.plotGeometry(box.width, box.height, C.plotCurves(Profile.fromJson(json), 48000).maxDb);
  return { x: box.left + g.x(band.freqHz) * box.sx, y: box.top + g.y(band.gainDb) * box.sy };
}

// Asks the page until `fn` gives something true (10 s at most); the last answer.
async function askUntil(page, fn, ...args) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const value = await page.run(fn, ...args);
    if (value || Date.now() > deadline) return value;
    await page.settle();
  }
}

// [the field, the strip cell whose panel holds it, the band (none for the state's own fields) and
// its field, the text typed, the value then stored and shown]. The seed's values: b0 63 Hz, -6.44
// dB, Q 4; b1 120 Hz, -3 dB, Q 2; both delays 0.354 ms; the trim 0.0 dB.
const ONE_CLICK = [
  ['field:freq', 'filters', 'b0', 'freqHz', '250', 250, '250'],
  ['field:gain', 'filters', 'b0', 'gainDb', '-1.5', -1.5, '-1.5'],
  ['field:q', 'filters', 'b0', 'q', '2.5', 2.5, '2.50'],
  ['row:b1:freq', 'filters', 'b1', 'freqHz', '50', 50, '50'],
  ['row:b1:gain', 'filters', 'b1', 'gainDb', '-1.5', -1.5, '-1.5'],
  ['row:b1:q', 'filters', 'b1', 'q', '3', 3, '3'],
  ['field:delay:left', 'timing', null, 'delayLeftMs', '1.2', 1.2, '1.200'],
  ['field:delay:right', 'timing', null, 'delayRightMs', '1.2', 1.2, '1.200'],
  ['field:trim', 'output', null, 'outputDb', '-3', -3, '-3.0'],
];

for (const [engine, { withConsole, press, keys }] of Object.entries(engines)) {
  async function openWith(page, run) {
    await page.hostSend('devices', seedDevices());
    await page.hostSend('restore', ROOM);
    await page.click(key('cell:filters'));
    await page.click(`${key('row:b0')} td.who`);
    await run();
  }

  test(`${engine}: one click into any typed field selects its number, so that what is typed replaces it`, async () => {
    await withConsole({}, async (page) => openWith(page, async () => {
      for (const [field, cell, band, name, typed, stored, shown] of ONE_CLICK) {
        await page.click(key(`cell:${cell}`));
        await page.click(key(field));
        await page.typeText(typed);
        await press(page, keys.tab);
        await page.settle();
        assert.deepEqual(await page.run(fieldState, [field, band, name]), { text: shown, focused: false, sent: stored }, `${field}: one click, "${typed}" typed`);
      }

      // Tab from the band bar's Freq passes its Gain knob and selects the Gain field's text.
      await page.click(key('field:freq'));
      await press(page, keys.tab);
      await press(page, keys.tab);
      await page.typeText('-2');
      await press(page, keys.enter);
      await page.settle();
      assert.deepEqual(await page.run(fieldState, ['field:gain', 'b0', 'gainDb']), { text: '-2.0', focused: false, sent: -2 }, 'Gain entered by Tab');
    }));
  });

  test(`${engine}: inside the field being edited a click places the caret and a drag selects part of the number`, async () => {
    // [the field, the band and its field, the gesture, what the field then reads after "9" is
    // typed]. A click at the field's right end puts the caret after the number; a drag from there
    // to the middle of the number selects its end. (A press inside the selected number would drag
    // the number itself, as in any text field: the drag follows a click that placed the caret at
    // the other end, too far away to make a double-click of it.) Every field is in a row the
    // table shows whole, so that the focus scrolls nothing under the pointer.
    const y = (r) => (r.top + r.bottom) / 2;
    const atStart = (r) => ({ x: r.left + 3, y: y(r) });
    const atEnd = (r) => ({ x: r.right - 3, y: y(r) });
    const midText = (r) => ({ x: r.right - 28, y: y(r) });
    const cases = [
      ['field:q', 'b0', 'q', 'a second click', /^4\.009$/],
      ['row:b2:q', 'b2', 'q', 'a second click', /^1\.59$/],
      ['row:b3:freq', 'b3', 'freqHz', 'a drag in the field being edited', /^50?9$/],
      ['row:b4:freq', 'b4', 'freqHz', 'a drag that enters the field', /^1(0|00)?9$/],
    ];
    await withConsole({}, async (page) => openWith(page, async () => {
      for (const [field, band, name, gesture, reads] of cases) {
        const r = await page.run(paintedRect, key(field));
        if (gesture === 'a second click') {
          await page.click(key(field));
          await page.clickAt(atEnd(r));
        } else {
          if (gesture === 'a drag in the field being edited') {
            await page.click(key(field));
            await page.clickAt(atStart(r));
          }
          await page.dragBetween(atEnd(r), midText(r));
        }
        await page.typeText('9');
        const got = await page.run(fieldState, [field, band, name]);
        assert.match(got.text, reads, `${field}, ${gesture}: "9" typed`);
        assert.equal(got.focused, true, `${field} keeps the focus`);
        if (field.startsWith('row:')) assert.equal(got.sent, Number(got.text), `${field} applies what it reads`);
        await press(page, keys.escape);
        await page.run(() => document.activeElement.blur());
      }
    }));
  });

  test(`${engine}: what was typed into the band bar is kept when a press on the plot selects another band or none`, async () => {
    const bands = JSON.parse(ROOM).bands;
    await withConsole({}, async (page) => openWith(page, async () => {
      const b1 = await handleOf(page, ROOM, bands[1]);
      await page.click(key('field:freq'));
      await page.typeText('77');
      await page.clickAt(b1);
      await page.settle();
      assert.deepEqual(await page.run(fieldState, ['row:b0:freq', 'b0', 'freqHz']), { text: '77', focused: false, sent: 77 }, 'b0 took what was typed');
      assert.equal(await page.run(() => document.querySelector('[data-key="field:freq"]').value), '120', 'the band bar shows the band pressed on');
      // Released where it was pressed, the pointer is over the handle: it can be grabbed again.
      assert.equal(await askUntil(page, () => getComputedStyle(document.querySelector('.plotwrap canvas')).cursor === 'grab'), true, 'the cursor over the handle');

      // Empty space: nothing is selected any more, and the number typed for b1 is its.
      await page.click(key('field:freq'));
      await page.typeText('88');
      const empty = await handleOf(page, ROOM, { freqHz: 15000, gainDb: 9 });
      await page.clickAt(empty);
      await page.settle();
      assert.deepEqual(await page.run(fieldState, ['row:b1:freq', 'b1', 'freqHz']), { text: '88', focused: false, sent: 88 }, 'b1 took what was typed');
      assert.equal(await page.run(() => !!document.querySelector('.bandbar .bb-hint')), true, 'the band bar shows its hint');
    }));
  });

  test(`${engine}: the longest numbers are seen whole in the band bar's fields and the filter table`, async () => {
    // A frequency dragged above 10 kHz takes seven characters, one with two decimals too.
    const bands = JSON.parse(ROOM).bands.map((b) => ({ ...b, on: true }));
    bands[0] = { ...bands[0], freqHz: 13133.7, gainDb: -12.5, q: 12.25 };
    bands[1] = { ...bands[1], freqHz: 8780.46 };
    await withConsole({}, async (page) => {
      await page.hostSend('devices', seedDevices());
      await page.hostSend('restore', seedRestore({ bands }));
      await page.click(key('cell:filters'));
      await page.click(`${key('row:b0')} td.who`);
      const clipped = await page.run(() => [...document.querySelectorAll('.knobcell input, .bandtable input[type="number"]')]
        .filter((input) => input.scrollWidth > input.clientWidth)
        .map((input) => `${input.getAttribute('data-key')} "${input.value}" ${input.scrollWidth} > ${input.clientWidth}`));
      assert.deepEqual(clipped, []);
    });
  });

  test(`${engine}: the filter table's last column and its heading stay clear of the scroll bar`, async () => {
    // The seed's seven filters are more than the table's 260 px show, so it scrolls.
    await withConsole({ viewport: { width: 1120, height: 860 } }, async (page) => openWith(page, async () => {
      const lane = await page.run(() => {
        const box = document.querySelector('.bandscroll');
        const right = box.getBoundingClientRect().right;
        const lastColumn = [...box.querySelectorAll('tr > :last-child')].map((c) => c.getBoundingClientRect().right);
        return {
          scrolls: box.scrollHeight > box.clientHeight,
          overlay: box.offsetWidth === box.clientWidth,
          cells: lastColumn.length,
          clearance: Math.round(Math.min(...lastColumn.map((x) => right - x)) * 10) / 10,
        };
      });
      fs.mkdirSync(SCREENSHOTS, { recursive: true });
      await page.screenshot(path.join(SCREENSHOTS, `filters-${engine.toLowerCase()}.png`));
      assert.equal(lane.scrolls, true, 'the table scrolls');
      // WebKitGTK draws its bar over the content: the case this is about.
      if (engine === 'WebKitGTK') assert.equal(lane.overlay, true, 'the bar is drawn over the content');
      assert.equal(lane.cells, 8, 'the heading and seven rows');
      assert.ok(lane.clearance >= 10, `the On column ends ${lane.clearance} px from the scroll box's right edge`);
    }));
  });
}
