#!/usr/bin/env node
'use strict';

// The glitches a listener hears on PulseAudio's own server (no PipeWire), as the status counts
// them and the console shows them. The route stored and running first, as at a login, and a
// player at 20 ms into the cable; the speakers recorded at 20 ms, as a sound card runs.
// - A quiet minute: where the route added no glitch to the speakers over the minute, the status's
//   xruns stay where they were; where it added some (a machine that stalls), they rise by no more
//   than the glitches a listener heard: gaps of silence, and changes of the path's delay (a gap
//   lengthens the path by itself, a backlog dropped from the capture shortens it: a skip).
// - Five stops of the application of 200 ms each, 2 s apart, as a machine under load stops it:
//   each leaves the speakers' stream empty (it holds less than that), and each leaves a backlog in
//   the capture that is dropped later. The xruns rise by 5 to 10, the console's status line says
//   as many, and the route never stops.
//
//   tests/e2e/run.sh ../server/glitches-on-pulseaudio.js APP ARTIFACTS   (under a display of its own)
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { Processes, exitWithin } = require('../e2e/processes.js');
const { pollUntil } = require('../e2e/webdriver.js');
const { RATE } = require('./pipewire.js');
const { MonitorRecordings, applicationOnPulseAudio } = require('./pulseaudio.js');
const { demoRoomState } = require('./monitor-tap.js');
const A = require('./path-analysis.js');
const {
  meter, running, watchForTheStop, stopSinceTheWatch, note, sleep, runTest, passed,
} = require('./application-run.js');

const [APP, ARTIFACTS] = process.argv.slice(2, 4).map((arg) => arg && path.resolve(arg));
if (!APP || !ARTIFACTS) {
  console.error('usage: glitches-on-pulseaudio.js APP ARTIFACTS');
  process.exit(2);
}

const DEVICE = 'PulseAudio Sound Server';
const ROUTE = { deviceType: 'ALSA', inputDevice: DEVICE, outputDevice: DEVICE, sampleRate: RATE, bufferSize: 512, queueMs: 30 };
const HEARD_WITHIN_S = 5;       // the minute begins this long after the player's sound reached the cable
const QUIET_S = 60;
const BEYOND_S = 5;             // the gaps are looked for this much past the minute: the counts were read within it
const STOPS = 5;
const STOP_MS = 200;
const STOP_GAP_MS = 2000;
const RESTOP_MS = 5;
const SETTLE_S = 5;             // a backlog is dropped a span (3 s) and a slice after it formed
const LOOK_FURTHER_FRAMES = [0, 6144, 12288];
const DELAY_CHANGE_FRAMES = 48; // 1 ms: the path's delay is measured to a fraction of a frame, and a glitch moves it by more
const FEWEST_XRUNS = STOPS;
const MOST_XRUNS = 2 * STOPS;
const NOISE = path.join(ARTIFACTS, 'noise.wav');
const log = path.join(ARTIFACTS, 'application.log');
const processes = new Processes();
const state = demoRoomState();
const figures = {};

// The first frame of the cable's recording, from `from` on, in a 5-ms window that is not silent
// (null while there is none).
function firstSound(recordings, from) {
  const cable = A.channel(recordings.samplesOf('cable'), 2, 0);
  const at = A.silentWindows(cable, from, cable.length).indexOf(false);
  return at < 0 ? null : from + at * A.WINDOW_FRAMES;
}

async function xruns(run) {
  const m = await meter(run);
  assert.ok(m.running && m.error === '', `the status: ${JSON.stringify(m)}`);
  assert.ok(m.xruns >= 0, `the route's device counts no xruns: ${m.xruns}`);
  return m.xruns;
}

// Stops the application for `ms`, as a machine under load does: a stall of the machine's own
// (which stops and continues every process) may continue it early, so it is stopped again and
// again until the time is up.
async function stopTheApplication(pid, ms) {
  const until = Date.now() + ms;
  process.kill(pid, 'SIGSTOP');
  while (Date.now() < until) {
    await sleep(Math.min(RESTOP_MS, Math.max(0, until - Date.now())));
    if (Date.now() < until) process.kill(pid, 'SIGSTOP');
  }
  process.kill(pid, 'SIGCONT');
}

// The delay of y behind x round `at`, looked for further than the analysis's own reach (a stop
// lengthens the path by its gap until the backlog it left is dropped): null where none is clear.
function delayOf(x, y, at) {
  for (const offset of LOOK_FURTHER_FRAMES) {
    const delay = at >= offset ? A.delayAt(x, y.subarray(offset), at - offset) : null;
    if (delay !== null) return offset + delay;
  }
  return null;
}

// The glitches the route added to the speakers over [from, to) of the recordings, as a listener
// hears them: gaps of silence, and changes of the path's delay from one segment to the next (a gap
// lengthens the path by itself, a backlog dropped from the capture shortens it: a skip). What
// comes within half a second of another is one glitch: a gap's silence may be broken by a sound,
// and it moves the delay too.
function glitchesHeard(recordings, from, to) {
  const heard = recordings.read();
  const [x, y] = [heard.cable[0], heard.speakers[0]];
  const seconds = (frame) => Number(((frame - from) / RATE).toFixed(2));
  const segments = [];
  for (let start = from; start + A.SEGMENT <= to; start += A.SEGMENT) segments.push({ start, delay: delayOf(x, y, start + A.SEGMENT / 2 - A.DELAY_FRAMES / 2) });
  const measured = segments.filter((s) => s.delay !== null);
  const lag = Math.round(A.median(measured.map((s) => s.delay)));
  const gaps = A.addedSilences(x, y, from, to, lag).map((g) => ({ at: seconds(g.at), gapMs: Math.round((1000 * g.frames) / RATE) }));
  const changes = measured.slice(1).map((s, i) => ({ at: seconds(s.start), delayMs: Number(((1000 * (s.delay - measured[i].delay)) / RATE).toFixed(1)) }))
    .filter((c) => Math.abs(c.delayMs) * RATE / 1000 > DELAY_CHANGE_FRAMES);
  const glitches = [];
  for (const g of [...gaps, ...changes].sort((a, b) => a.at - b.at)) {
    const last = glitches[glitches.length - 1];
    if (last && g.at - last.at[1] <= 0.5) Object.assign(last, { at: [last.at[0], g.at], seen: [...last.seen, g] });
    else glitches.push({ at: [g.at, g.at], seen: [g] });
  }
  return { glitches, segments: { measured: measured.length, all: segments.length } };
}

// A minute of the player: the count rises by no more than the glitches the route added to the
// speakers, and not at all where it added none.
async function aQuietMinute(run, recordings) {
  const from = (await pollUntil("the player's sound in the cable", 30000, async () => firstSound(recordings, recordings.recordedBefore)))
    + HEARD_WITHIN_S * RATE;
  const to = from + QUIET_S * RATE;
  await pollUntil('the minute begun', (HEARD_WITHIN_S + 30) * 1000, async () => recordings.frames() >= from);
  const before = await xruns(run);
  await pollUntil('the minute recorded', (QUIET_S + 60) * 1000, async () => recordings.frames() >= to);
  const after = await xruns(run);
  const through = to + BEYOND_S * RATE;
  await pollUntil('the glitches after it recorded', (BEYOND_S + 60) * 1000, async () => recordings.frames() >= through);

  const { glitches, segments } = glitchesHeard(recordings, from, through);
  figures.quietMinute = { xruns: [before, after], glitches, segments };
  note(`a minute of the player: xruns ${before} -> ${after}; the route added ${glitches.length} glitches ${JSON.stringify(glitches)}`);
  assert.ok(segments.measured >= segments.all / 2, `the path's delay measured in only ${segments.measured} of ${segments.all} segments`);
  if (glitches.length === 0) assert.equal(after, before, 'the xruns rose over a minute in which the route added no glitch');
  else assert.ok(after - before <= glitches.length, `the xruns rose by ${after - before} over a minute in which the route added ${glitches.length} glitches`);
}

// Five stops of the application: each counted, with the backlog it left, and shown. Each stop
// leaves two glitches at the most (the gap, and the skip when its backlog is dropped): the count
// rises by 5 to 10, and by more only where the recordings hold more (a machine that stalls).
async function stopsCounted(run, recordings) {
  await watchForTheStop(run);
  const from = recordings.framesOf('cable') - 2 * RATE;
  const before = await xruns(run);
  for (let i = 0; i < STOPS; i++) {
    await stopTheApplication(run.app.pid, STOP_MS);
    await sleep(STOP_GAP_MS);
  }
  await sleep(SETTLE_S * 1000);
  assert.equal(await stopSinceTheWatch(run, 'the stops'), null, 'a stop of the application stopped the route');
  const after = await xruns(run);
  const rise = after - before;
  const to = recordings.framesOf('cable') + BEYOND_S * RATE;
  await pollUntil('the stops recorded', (BEYOND_S + 60) * 1000, async () => recordings.frames() >= to);
  const { glitches, segments } = glitchesHeard(recordings, from, to);
  note(`${STOPS} stops of the application, ${STOP_MS} ms each: xruns ${before} -> ${after}; the route added ${glitches.length} glitches`);
  figures.stops = { xruns: [before, after], glitches, segments };
  assert.ok(rise >= FEWEST_XRUNS, `${STOPS} stops of ${STOP_MS} ms raised the xruns by ${rise}`);
  assert.ok(rise <= Math.max(MOST_XRUNS, glitches.length),
    `${STOPS} stops of ${STOP_MS} ms raised the xruns by ${rise}, with ${glitches.length} glitches heard ${JSON.stringify(glitches)}`);

  // The console's status line, as a person reads it in the routing panel.
  await run.view.openCell('Routing');
  const line = await pollUntil('the status line with the xruns', 10000, async () => {
    const text = await run.view.session.text('.routestat');
    return text && new RegExp(`(^|\\D)${await xruns(run)} xruns`).test(text) ? text : false;
  });
  note(`the status line: "${line}"`);
  figures.stops.statusLine = line;
}

async function main() {
  const { proxy, runs, home, pulse } = await applicationOnPulseAudio({
    artifacts: ARTIFACTS, processes, log, noise: NOISE, noiseSeconds: HEARD_WITHIN_S + QUIET_S + BEYOND_S + 120, app: APP });
  note('the private PulseAudio runs, with its sinks');

  home.writeSettings({ version: 1, state, routing: ROUTE });
  const run = await runs.start(home, pulse.clientEnvironment(), 'on PulseAudio, glitches counted');
  const opened = await running(run, 'the stored route');
  assert.equal(opened.duplex, true, 'one ALSA device for both ends');

  const folder = path.join(ARTIFACTS, 'recordings');
  fs.mkdirSync(folder, { recursive: true });
  const recordings = new MonitorRecordings(pulse, folder, ['cable', 'speakers'], { speakers: 20 });
  await recordings.start();
  recordings.recordedBefore = recordings.framesOf('cable');
  const player = pulse.play('player', NOISE, 20, 'cable');

  await aQuietMinute(run, recordings);
  await stopsCounted(run, recordings);

  player.kill('SIGTERM');
  await exitWithin(player, 30000);
  await recordings.stop();
  await runs.quit(run);
  pulse.stop();
  proxy.close();
  passed(path.join(ARTIFACTS, 'figures.json'), figures);
}

runTest(main, processes);
