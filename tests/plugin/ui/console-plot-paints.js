'use strict';

// The response plot paints a frame only when it would differ from the last: written once for
// both engines, Chromium (browser-harness.js) and WebKitGTK, the host's own (webkit-harness.js),
// with the calls both consoles make (run, click, moveTo, dragBetween, setViewport, screenshot).
// The harness counts the frames the plot paints (each starts by clearing the canvas).
const assert = require('node:assert/strict');
const Profile = require('../../../ui/js/profile.js');
const C = require('../../../plugin/ui/plugin.js');
const { readPng } = require('./png-picture.js');

const RATE = 48000;
const IDLE_MS = 1000;
const QUIET_MS = 300;
const SETTLE_BOUND_MS = 15000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const paints = (page) => page.run(() => window.__rec.paints);

// Waits until the plot has painted nothing for QUIET_MS (the first frames, the fonts), then
// counts what it paints over IDLE_MS of nobody doing anything.
async function idlePaints(page) {
  const deadline = Date.now() + SETTLE_BOUND_MS;
  let last = await paints(page);
  for (;;) {
    await sleep(QUIET_MS);
    const now = await paints(page);
    if (now === last) break;
    if (Date.now() > deadline) throw new Error(`the plot kept painting for ${SETTLE_BOUND_MS / 1000} s (${now} frames)`);
    last = now;
  }
  await sleep(IDLE_MS);
  return (await paints(page)) - last;
}

// The frames painted for one change: it is made, then the page has had two frames.
async function paintsFor(page, change) {
  const before = await paints(page);
  await change();
  await page.settle();
  await page.settle();
  return (await paints(page)) - before;
}

// The state the page works on: the last one it sent.
async function shownState(page) {
  const sent = (await page.run(() => window.__rec.emits.filter((e) => e.name === 'state').map((e) => e.payload))).pop();
  return Profile.fromJson(sent);
}

// The plot's canvas in the window's pixels (Chromium gives its rectangle so; WebKit in the
// zoomed ancestors' units), and a band's handle there, from the page's own geometry.
async function plotBox(page) {
  return page.run(() => {
    const canvas = document.querySelector('.plotwrap canvas');
    let zoom = 1;
    for (let node = canvas; node; node = node.parentElement) zoom *= Number(getComputedStyle(node).zoom) || 1;
    const r = canvas.getBoundingClientRect();
    const toWindow = Math.abs(r.width - canvas.clientWidth * zoom) <= Math.abs(r.width - canvas.clientWidth) ? 1 : zoom;
    return { x: r.left * toWindow, y: r.top * toWindow, w: r.width * toWindow, h: r.height * toWindow, layoutW: canvas.clientWidth, layoutH: canvas.clientHeight };
  });
}

async function handleOf(page, index) {
  const state = await shownState(page);
  const box = await plotBox(page);
  const g = C.plotGeometry(box.layoutW, box.layoutH, C.plotCurves(state, RATE).maxDb);
  const band = state.bands[index];
  return { x: box.x + (g.x(band.freqHz) * box.w) / box.layoutW, y: box.y + (g.y(band.gainDb) * box.h) / box.layoutH };
}

// None while idle, and at least one after each kind of change, then none again.
async function paintsOnlyOnChange(withConsole, seedRestore) {
  await withConsole({}, async (page) => {
    await page.hostSend('restore', seedRestore());
    assert.equal(await idlePaints(page), 0, 'idle after the room arrived');

    const changes = [
      ['a new state (Bypass)', () => page.click('#bypassBtn')],
      ['a hover over a handle', async () => page.moveTo(await handleOf(page, 1))],
      ['the pointer moved along the plot (the crosshair)', async () => {
        const at = await handleOf(page, 1);
        await page.moveTo({ x: at.x + 40, y: at.y + 60 });
      }],
      ['a selection (a press on a handle)', async () => page.clickAt(await handleOf(page, 4))],
      ['a drag', async () => {
        const from = await handleOf(page, 2);
        await page.dragBetween(from, { x: from.x + 30, y: from.y - 20 });
      }],
      ['a resize', () => page.setViewport({ width: 1040, height: 820 })],
      ['a scale change', async () => {
        await page.click('[data-key="cell:output"]');
        await page.click('[data-key="seg:ui:1.25"]');
      }],
    ];
    for (const [what, change] of changes) {
      assert.ok(await paintsFor(page, change) >= 1, `${what}: no frame painted`);
      assert.equal(await idlePaints(page), 0, `idle after ${what}`);
    }
  });
}

// The plot's part of the window's picture.
async function plotPicture(page) {
  const box = await plotBox(page);
  const picture = readPng(await page.screenshot());
  const pixels = [];
  for (let y = Math.ceil(box.y); y < Math.floor(box.y + box.h); y++) {
    for (let x = Math.ceil(box.x); x < Math.floor(box.x + box.w); x++) pixels.push(picture.colourAt(x, y));
  }
  return { box, pixels };
}

// A person's session on the plot, pictured after each step: from an empty console the demo room
// loaded, a hover, the crosshair moved, a drag, a selection, a resize and a scale change.
async function session(withConsole, query) {
  const pictures = [];
  await withConsole({ query }, async (page) => {
    const shoot = async (step) => {
      await page.settle();
      await page.settle();
      pictures.push({ step, ...(await plotPicture(page)) });
    };
    // The film grain over the whole window is not the plot's, and WebKitGTK renders it a little
    // differently from one page to the next: it is taken away from both sessions. The pointer
    // starts off the plot, wherever an earlier session left it.
    await page.run(() => { document.querySelector('.grain').style.display = 'none'; });
    await page.moveTo({ x: 4, y: 4 });
    await shoot('idle, empty');
    await page.click('[data-key="rail:demo"]');
    await shoot('the demo room');
    const hover = await handleOf(page, 1);
    await page.moveTo(hover);
    await shoot('hover');
    // Along the plot where no handle is, twice: only the crosshair moves.
    await page.moveTo({ x: hover.x + 40, y: hover.y + 60 });
    await shoot('crosshair');
    await page.moveTo({ x: hover.x + 90, y: hover.y + 60 });
    await shoot('crosshair moved');
    const from = await handleOf(page, 2);
    await page.dragBetween(from, { x: from.x + 30, y: from.y - 20 });
    await shoot('drag');
    await page.clickAt(await handleOf(page, 4));
    await shoot('select');
    await page.setViewport({ width: 1040, height: 820 });
    await shoot('resize');
    await page.click('[data-key="cell:output"]');
    await page.click('[data-key="seg:ui:1.25"]');
    await shoot('scale');
  });
  return pictures;
}

// The pictures with painting on change are those of painting every frame, pixel for pixel.
async function picturesAsEveryFrame(withConsole) {
  const onChange = await session(withConsole, '?host=duzezavure');
  const everyFrame = await session(withConsole, '?host=duzezavure&paint=every-frame');
  assert.equal(onChange.length, everyFrame.length);
  onChange.forEach((a, i) => {
    const b = everyFrame[i];
    assert.deepEqual(a.box, b.box, `${a.step}: the plot's place`);
    let differing = 0;
    for (let p = 0; p < a.pixels.length; p++) if (a.pixels[p] !== b.pixels[p]) differing += 1;
    assert.equal(differing, 0, `${a.step}: ${differing} of ${a.pixels.length} pixels differ from painting every frame`);
  });
}

module.exports = { idlePaints, paintsOnlyOnChange, picturesAsEveryFrame };
