#!/usr/bin/env node
'use strict';

// The application on PulseAudio's own server (no PipeWire) in the order a desktop uses it: the
// route runs from the start of the session (stored, as at a login) and players come later. On a
// desktop nothing but the route reads the cable's monitor, so nothing here reads it at a short
// latency either: the server renders the cable as its players ask (the cable is recorded at the
// recorder's default latency, which asks nothing). The speakers are recorded at 20 ms, as a
// sound card runs. With the route running alone for a while, three players, one after another,
// each for a minute:
// - one started into the cable at its default latency (it asks for none: the server's 2 s);
// - one started into the cable at 20 ms;
// - one started on the speakers and moved into the cable, as the desktop's volume control does.
// For each, from a few seconds after the player's sound reached the cable, the speakers play the
// correction (bands within 0.5 dB of the state's response) with no more silence than the server's
// own loopback adds: the same player, started or moved the same way into a sink of its own that
// module-loopback carries to the reference sink. The route never stops meanwhile, and the status
// says it runs.
//
//   tests/e2e/run.sh ../server/players-join-on-pulseaudio.js APP ARTIFACTS   (under a display of its own)
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { Processes, exitWithin } = require('../e2e/processes.js');
const { pollUntil } = require('../e2e/webdriver.js');
const { RATE } = require('./pipewire.js');
const { MonitorRecordings, applicationOnPulseAudio } = require('./pulseaudio.js');
const { demoRoomState, correctionPlayed } = require('./monitor-tap.js');
const A = require('./path-analysis.js');
const {
  meter, running, watchForTheStop, stopSinceTheWatch, stopSeen, pressRouteButton, outputPlays, note, sleep, runTest, passed,
} = require('./application-run.js');

const [APP, ARTIFACTS] = process.argv.slice(2, 4).map((arg) => arg && path.resolve(arg));
if (!APP || !ARTIFACTS) {
  console.error('usage: players-join-on-pulseaudio.js APP ARTIFACTS');
  process.exit(2);
}

const DEVICE = 'PulseAudio Sound Server';
const ROUTE = { deviceType: 'ALSA', inputDevice: DEVICE, outputDevice: DEVICE, sampleRate: RATE, bufferSize: 512, queueMs: 30 };
const ALONE_S = 10;             // the route runs alone first: longer than anything it looks back over
const HEARD_WITHIN_S = 5;       // the minute is measured from this long after the player's sound reached the cable
const PLAY_S = 60;
const MOVE_AFTER_S = 3;
const LONGEST_PAUSE_S = 2.5;    // the longest the server may hold the device back
const STATUS_HEARD_S = 1.5;     // the router's check, and the status on its way to the page
const MAX_BAND_DEVIATION_DB = 0.5;
const MAX_SILENCE_ABOVE_LOOPBACK = 0.5;   // points of 5-ms windows
const FEWEST_CLEAN_SEGMENTS = 10;         // see application-on-pulseaudio.js: a stalling machine leaves about half whole
const NOISE = path.join(ARTIFACTS, 'noise.wav');
const log = path.join(ARTIFACTS, 'application.log');
const processes = new Processes();
const state = demoRoomState();
const figures = { players: {} };

const PLAYERS = [
  { name: 'default-latency', what: 'a player started into the cable at its default latency' },
  { name: 'latency-20ms', what: 'a player started into the cable at 20 ms', latencyMs: 20 },
  { name: 'moved', what: 'a player moved from the speakers into the cable', moved: true },
];

// The first frame of a recording's first pair, from `from` on, in a 5-ms window that is not silent
// (null when there is none yet).
function firstSound(recordings, from = 0) {
  const first = A.channel(recordings.samplesOf(recordings.sinks[0]), 2, 0);
  const windows = A.silentWindows(first, from, first.length);
  const at = windows.indexOf(false);
  return at < 0 ? null : from + at * A.WINDOW_FRAMES;
}

// A path of the run: a player into a cable (the route's, or the loopback's own), and the cable's
// and its output's monitors recorded; the player started on the output instead and moved into the
// cable after a few seconds, where so asked.
class PlayedPath {
  constructor(pulse, folder, { cable, output, player }) {
    Object.assign(this, { pulse, cable, output, player });
    this.recordings = new MonitorRecordings(pulse, folder, [cable, output], { [output]: 20 });
    fs.mkdirSync(folder, { recursive: true });
  }

  async start() {
    await this.recordings.start();
    // Where the cable's recording stands before the player: its sound is looked for from there.
    this.recordedBefore = this.recordings.framesOf(this.cable);
    const { name, latencyMs, moved } = this.player;
    this.process = this.pulse.play(`${name} into ${this.cable}`, NOISE, latencyMs, moved ? this.output : this.cable);
  }

  async move() {
    await pollUntil(`the stream of the player into ${this.output}`, 10000, () => this.pulse.moveStream(this.process, this.cable).then(() => true, () => false));
  }

  // Frame of the cable's recording at which the player's sound reached it.
  async soundReachedTheCable() {
    this.soundAt = await pollUntil(`the player's sound in ${this.cable}`, 30000, async () => firstSound(this.recordings, this.recordedBefore));
    return this.soundAt;
  }

  async stop() {
    if (this.process.exitCode === null && this.process.signalCode === null) this.process.kill('SIGTERM');
    await exitWithin(this.process, 30000);
    await this.recordings.stop();
  }
}

// The silence the output of a path added over [from, to) of its cable's recording, at the lag its
// segments give.
function addedSilence(pairs, cable, output, segments, from, to) {
  const lag = Math.round(A.median(segments.filter((s) => s.delay !== null).map((s) => s.delay)));
  return A.addedSilencePercent(pairs[cable][0], pairs[output][0], from, to, lag);
}

// A player joins the running route: from a few seconds after its sound reached the cable, a minute
// of the correction on the speakers, no more silent than the server's own loopback beside it.
async function aPlayerJoins(run, pulse, player) {
  const { what } = player;
  const folder = path.join(ARTIFACTS, player.name);
  const route = new PlayedPath(pulse, path.join(folder, 'route'), { cable: 'cable', output: 'speakers', player });
  const loopback = new PlayedPath(pulse, path.join(folder, 'loopback'), { cable: 'loopcable', output: 'reference', player });
  await watchForTheStop(run);
  await route.start();
  await loopback.start();
  if (player.moved) {
    await sleep(MOVE_AFTER_S * 1000);
    await route.move();
    await loopback.move();
  }
  const paths = [route, loopback];
  const spans = await Promise.all(paths.map(async (p) => {
    const from = (await p.soundReachedTheCable()) + HEARD_WITHIN_S * RATE;
    return { from, to: from + PLAY_S * RATE };
  }));
  await pollUntil(`${what}: a minute recorded`, (HEARD_WITHIN_S + PLAY_S + 60) * 1000, async () => paths.every((p, i) => p.recordings.frames() >= spans[i].to));

  const stop = await stopSinceTheWatch(run, what);
  assert.equal(stop, null, `${what}: the route stopped: ${JSON.stringify(stop)}`);
  const status = await meter(run);
  assert.ok(status.running && status.error === '', `${what}: the status after the minute: ${JSON.stringify(status)}`);
  for (const p of paths) await p.stop();

  const heard = route.recordings.read();
  const { from, to } = spans[0];
  const played = correctionPlayed({ cable: heard.cable, speakers: heard.speakers, state, from, to });
  const carried = loopback.recordings.read();
  const reference = A.pathSegments({ x: carried.loopcable[0], y: carried.reference[0], modelled: carried.loopcable[0], ...spans[1] });
  const f = {
    worstBandDb: played.worstBandDb,
    segments: { clean: played.clean.length, all: played.segments.length },
    silentPercent: {
      cable: A.silentPercent(heard.cable[0], from, to),
      speakers: A.silentPercent(heard.speakers[0], from, to),
      reference: A.silentPercent(carried.reference[0], spans[1].from, spans[1].to),
    },
    addedSilence: {
      route: addedSilence(heard, 'cable', 'speakers', played.segments, from, to),
      loopback: addedSilence(carried, 'loopcable', 'reference', reference, spans[1].from, spans[1].to),
    },
    // Stretches of 0.1 s or more in which the speakers were silent, from the player's sound on.
    silences: A.silences(heard.speakers[0], route.soundAt, to, RATE / 10).map((s) => ({ at: (s.at - route.soundAt) / RATE, seconds: s.frames / RATE })),
    status: { xruns: status.xruns, latencyMs: status.latencyMs },
  };
  figures.players[player.name] = f;
  note(`${what}: worst band ${f.worstBandDb.toFixed(3)} dB over ${f.segments.clean} of ${f.segments.all} segments; `
    + `silent windows cable ${f.silentPercent.cable.toFixed(2)} %, speakers ${f.silentPercent.speakers.toFixed(2)} %, `
    + `reference ${f.silentPercent.reference.toFixed(2)} %; added ${f.addedSilence.route.toFixed(2)} points (loopback ${f.addedSilence.loopback.toFixed(2)}); `
    + `xruns ${status.xruns}; silences ${f.silences.map((s) => `${s.seconds.toFixed(2)} s at ${s.at.toFixed(1)} s`).join(', ') || 'none'}`);
  assert.ok(played.clean.length >= FEWEST_CLEAN_SEGMENTS, `${what}: only ${played.clean.length} of ${played.segments.length} segments played as the correction gives them`);
  assert.ok(played.worstBandDb <= MAX_BAND_DEVIATION_DB, `${what}: a band is ${played.worstBandDb.toFixed(3)} dB from the state's response`);
  assert.ok(f.addedSilence.route <= f.addedSilence.loopback + MAX_SILENCE_ABOVE_LOOPBACK,
    `${what}: the route added ${f.addedSilence.route.toFixed(2)} points of silent windows, the server's loopback ${f.addedSilence.loopback.toFixed(2)}`);
}

// The status says why wherever nothing reaches the speakers for longer than the device's longest
// pause, while a player plays into the cable: the speakers' sink suspended under the route (its
// writes wait for good), and the speakers held back at every turn (suspended for 1.9 s of every
// 2.2, each pause shorter than the longest the device may take; the server's own suspension, so
// that a machine's stalls, which stop and continue every process, cannot cut it short). Each
// time the route sent again once the speakers play again plays.
async function whenNothingReachesTheSpeakers(run, pulse) {
  const folder = path.join(ARTIFACTS, 'held-back');
  const recordings = new MonitorRecordings(pulse, folder, ['cable', 'speakers']);
  fs.mkdirSync(folder, { recursive: true });
  await recordings.start();
  const player = pulse.play('player held back', NOISE, undefined, 'cable');
  await outputPlays(recordings, 'before the speakers are suspended');
  figures.nothingReaches = {};

  const ways = [
    { name: 'suspended', what: 'the speakers suspended', error: `${DEVICE} stopped.`, withinS: LONGEST_PAUSE_S + STATUS_HEARD_S,
      holdBack: () => pulse.pactl('suspend-sink', 'speakers', '1'), letGo: () => pulse.pactl('suspend-sink', 'speakers', '0') },
    { name: 'heldBack', what: 'the speakers held back at every turn', error: `${DEVICE} keeps holding the route back.`,
      holdBack: () => holdTheSpeakersBack(pulse), letGo: () => pulse.pactl('suspend-sink', 'speakers', '0') },
  ];
  for (const way of ways) {
    await watchForTheStop(run);
    const at = Date.now();
    const holding = way.holdBack();
    const stop = await stopSeen(run, way.what, 60000);
    pulse.heldBack = false;
    await holding;
    await way.letGo();
    const afterS = (stop.at - at) / 1000;
    note(`${way.what}: the status said "${stop.meter.error}" ${afterS.toFixed(1)} s after`);
    assert.equal(stop.meter.error, way.error, `${way.what}: the status's reason`);
    if (way.withinS) assert.ok(afterS <= way.withinS, `${way.what}: the status said it ${afterS.toFixed(1)} s after`);
    figures.nothingReaches[way.name] = { afterS, error: stop.meter.error };

    await pressRouteButton(run, 'Start correcting \u2192');
    await running(run, `${way.what}, the route sent again`);
    await outputPlays(recordings, `${way.what}, the route sent again`);
  }
  player.kill('SIGTERM');
  await exitWithin(player, 30000);
  await recordings.stop();
}

// Suspends the speakers for 1.9 s of every 2.2 until told to let go (pulse.heldBack false).
async function holdTheSpeakersBack(pulse) {
  pulse.heldBack = true;
  while (pulse.heldBack) {
    await pulse.pactl('suspend-sink', 'speakers', '1');
    await sleep(1900);
    await pulse.pactl('suspend-sink', 'speakers', '0');
    await sleep(300);
  }
}

async function main() {
  const { proxy, runs, home, pulse } = await applicationOnPulseAudio({
    artifacts: ARTIFACTS, processes, log, noise: NOISE, noiseSeconds: HEARD_WITHIN_S + PLAY_S + 60, app: APP });
  await pulse.addSink('loopcable', 'Loopback_Cable');
  await pulse.loopback('loopcable');
  note('the private PulseAudio runs, with its sinks and its own loopback');

  // The route stored, as at a login: it runs before anything plays.
  home.writeSettings({ version: 1, state, routing: ROUTE });
  const run = await runs.start(home, pulse.clientEnvironment(), 'on PulseAudio, players later');
  const opened = await running(run, 'the stored route');
  assert.equal(opened.error, '', 'an error while running');
  assert.equal(opened.duplex, true, 'one ALSA device for both ends');
  await watchForTheStop(run);
  await sleep(ALONE_S * 1000);
  assert.equal(await stopSinceTheWatch(run, 'the route alone'), null, 'the route stopped while it ran alone');
  note(`the route ran alone for ${ALONE_S} s`);

  for (const player of PLAYERS) {
    await aPlayerJoins(run, pulse, player);
    await sleep(ALONE_S * 1000);
  }
  await whenNothingReachesTheSpeakers(run, pulse);

  await runs.quit(run);
  pulse.stop();
  proxy.close();
  passed(path.join(ARTIFACTS, 'figures.json'), figures);
}

runTest(main, processes);
