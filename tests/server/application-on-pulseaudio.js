#!/usr/bin/env node
'use strict';

// The application, with its console, on PulseAudio's own server (no PipeWire), as a desktop without
// PipeWire runs it (null sinks for the cable and the speakers, the server's defaults pointed at the
// cable's monitor and the speakers), started and used as a person does, the console read through
// its own web view and driven through the X server. The route is the ALSA route through the
// server's ALSA device, chosen in the routing panel:
// - with nothing else listening, so that the server renders the sinks ahead in blocks of up to
//   2 s, as it does where the player asks for no latency: started five times while the player
//   plays at its default latency, the route runs on and the speakers play each time; three stops
//   of the application (150 ms each) stop nothing, and it plays on;
// - with the speakers' monitor recorded at 20 ms (the server then renders the speakers as it does
//   a sound card, whose buffer it can rewind for a stream that joins), beside the server's own
//   loopback into a sink of its own: a minute of noise with the player at its default latency, and
//   one with the player at 20 ms (the route started anew while each plays), each held to the
//   correction (bands within 0.5 dB of the state's response, measured from the speakers' monitor
//   against the cable's) and to a route that never stopped; the silence it adds is counted beside
//   the loopback's;
// - the server ended under the route, as a person stops it (SIGTERM) and as a crash does
//   (SIGKILL): within a second the status says so, the application is quiet afterwards (CPU,
//   memory), the route sent while no server runs is refused saying why, and once the server is
//   back the route sent again plays the correction.
//
//   tests/e2e/run.sh ../server/application-on-pulseaudio.js APP ARTIFACTS   (under a display of its own)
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
  pollWhileAlive, meter, running, watchForTheStop, stopSinceTheWatch, stoppedUnder, pressRouteButton, routeThroughAlsa, showEveryInput,
  stopsOfTheApplication, quietAfterwards, outputPlays, correctionHeard, note, sleep, runTest, passed,
} = require('./application-run.js');

const [APP, ARTIFACTS] = process.argv.slice(2, 4).map((arg) => arg && path.resolve(arg));
if (!APP || !ARTIFACTS) {
  console.error('usage: application-on-pulseaudio.js APP ARTIFACTS');
  process.exit(2);
}

const DEVICE = 'PulseAudio Sound Server';
const PLAY_S = 60;
const STARTS = 5;
const START_WATCH_S = 8;
const SETTLE_S = 8;             // the recordings are read about 3 s behind: past the route's start
const MAX_BAND_DEVIATION_DB = 0.5;
// The bands are measured from 170-ms segments in which the speakers played exactly what the model
// gives (the cable through the state's sections: one such segment puts a wrong band dBs off). The
// route's one ALSA device has no buffer but its own four blocks, so on a machine that stalls every
// few hundred ms each stall leaves a gap: there about half of a minute's segments came through
// whole, and a fifth of 20 s's.
const FEWEST_CLEAN_SEGMENTS = 10;
const NOISE = path.join(ARTIFACTS, 'noise.wav');
const log = path.join(ARTIFACTS, 'application.log');
const processes = new Processes();
const state = demoRoomState();
const figures = { plays: {}, ends: [] };

async function stopPlaying(player, recordings) {
  if (player.exitCode === null && player.signalCode === null) player.kill('SIGTERM');
  await exitWithin(player, 30000);
  await recordings.stop();
}

// The noise played into the cable, and the sinks' monitors recorded: at the recorder's default
// latency, or (for measuring) at 20 ms.
async function playIntoTheCable(pulse, name, { playerLatencyMs, measured = true } = {}) {
  const player = pulse.play(`paplay ${name}`, NOISE, playerLatencyMs);
  const sinks = measured ? ['cable', 'speakers', 'reference'] : ['cable', 'speakers'];
  const recordings = new MonitorRecordings(pulse, path.join(ARTIFACTS, name), sinks, measured ? 20 : undefined);
  fs.mkdirSync(recordings.folder, { recursive: true });
  await recordings.start();
  return { player, recordings };
}

// The inputs and outputs the routing panel offers for the ALSA back end.
function offered(run, label) {
  return run.view.session.execute(
    `const select = document.querySelector('.routing select[aria-label="' + arguments[0] + '"]');
     return select ? [...select.options].map((o) => o.textContent.trim()) : [];`, [label]);
}

// A minute of noise through the route, started anew while the player plays: it never stops, and
// what the speakers played is held to the state; the silence it adds is counted beside the
// server's own loopback's.
async function aMinuteOfNoise(run, pulse, name, latencyMs) {
  const what = `the player at ${latencyMs ? `${latencyMs} ms` : 'its default latency'}`;
  const { player, recordings } = await playIntoTheCable(pulse, name, { playerLatencyMs: latencyMs });
  await pressRouteButton(run, 'Restart the stream');
  await running(run, what);
  await watchForTheStop(run);
  await sleep(SETTLE_S * 1000);
  const from = recordings.frames() + 8192;
  await sleep(PLAY_S * 1000);
  const to = recordings.frames();
  const stop = await stopSinceTheWatch(run, what);
  assert.equal(stop, null, `${what}: the route stopped: ${JSON.stringify(stop)}`);
  const status = await meter(run);
  assert.ok(status.running && status.error === '', `${what}: the status after a minute: ${JSON.stringify(status)}`);

  const pairs = recordings.read();
  const played = correctionPlayed({ cable: pairs.cable, speakers: pairs.speakers, state, from, to });
  const loopback = A.pathSegments({ x: pairs.cable[0], y: pairs.reference[0], modelled: pairs.cable[0], from, to });
  const lag = (segments) => Math.round(A.median(segments.filter((s) => s.delay !== null).map((s) => s.delay)));
  const f = {
    seconds: (to - from) / RATE,
    worstBandDb: played.worstBandDb,
    segments: { clean: played.clean.length, all: played.segments.length },
    silentPercent: {
      cable: A.silentPercent(pairs.cable[0], from, to),
      speakers: A.silentPercent(pairs.speakers[0], from, to),
      loopback: A.silentPercent(pairs.reference[0], from, to),
    },
    addedSilence: {
      route: A.addedSilencePercent(pairs.cable[0], pairs.speakers[0], from, to, lag(played.segments)),
      loopback: A.addedSilencePercent(pairs.cable[0], pairs.reference[0], from, to, lag(loopback)),
    },
    status: { xruns: status.xruns, latencyMs: status.latencyMs },
    // From the cable to the speakers, where a segment's delay was found: a path that grows at
    // every glitch shows here.
    pathMs: [Math.min(...played.clean.map((s) => s.delay)), Math.max(...played.clean.map((s) => s.delay))].map((frames) => Math.round((1000 * frames) / RATE)),
  };
  note(`${what}: ran ${PLAY_S} s; worst band ${f.worstBandDb.toFixed(3)} dB over ${f.segments.clean} of ${f.segments.all} segments; `
    + `silent windows cable ${f.silentPercent.cable.toFixed(2)} %, speakers ${f.silentPercent.speakers.toFixed(2)} %, `
    + `loopback ${f.silentPercent.loopback.toFixed(2)} %; added ${f.addedSilence.route.toFixed(2)} points (loopback ${f.addedSilence.loopback.toFixed(2)}); `
    + `xruns ${status.xruns}; path ${f.pathMs.join(' to ')} ms`);
  assert.ok(played.clean.length >= FEWEST_CLEAN_SEGMENTS, `${what}: only ${played.clean.length} of ${played.segments.length} segments played as the correction gives them`);
  assert.ok(played.worstBandDb <= MAX_BAND_DEVIATION_DB, `${what}: a band is ${played.worstBandDb.toFixed(3)} dB from the state's response`);
  figures.plays[name] = f;
  return { player, recordings };
}

// With nothing else listening, the player at its default latency: the route chosen in the panel,
// then started again four times, runs on each time (the server holds its streams back for up to
// 2 s meanwhile) and the speakers play; three stops of the application stop nothing, and it plays
// on.
async function withNothingElseListening(run, pulse) {
  const { player, recordings } = await playIntoTheCable(pulse, 'unheard', { measured: false });
  await routeThroughAlsa(run, DEVICE, 'Start correcting \u2192');
  for (let n = 1; n <= STARTS; n++) {
    const what = `start ${n} with nothing else listening`;
    if (n > 1) await pressRouteButton(run, 'Restart the stream');
    const opened = await running(run, what);
    await watchForTheStop(run);
    if (n === 1) {
      assert.equal(opened.error, '', 'an error while running');
      assert.equal(opened.outputRate, RATE, "the route's rate");
      assert.equal(opened.duplex, true, 'one ALSA device for both ends');
      // Blocks the plug-in plays well at only: a shorter one leaves a stall no room, a longer one
      // starves speakers that run shorter blocks.
      const sizes = (await offered(run, 'Buffer size')).map((text) => parseInt(text, 10));
      figures.bufferSizes = sizes;
      assert.ok(sizes.length > 0 && sizes.every((size) => size >= 256 && size <= 512), `buffer sizes offered: ${sizes}`);
    }
    await sleep(START_WATCH_S * 1000);
    const stop = await stopSinceTheWatch(run, what);
    assert.equal(stop, null, `${what}: the route stopped: ${JSON.stringify(stop)}`);
    const status = await meter(run);
    assert.ok(status.running && status.error === '', `${what}: the status after ${START_WATCH_S} s: ${JSON.stringify(status)}`);
    await outputPlays(recordings, what);
    figures.starts = n;
  }
  note(`${STARTS} starts with nothing else listening: the route ran on and played each time`);
  await stopsOfTheApplication(run, 'three stops of the application');
  await outputPlays(recordings, 'after the stops');
  note('three 150-ms stops of the application: the route ran on and plays');
  await stopPlaying(player, recordings);

  // What the speakers did not play meanwhile: the server's lead at each start, and after each stall
  // the plug-in's buffer did not cover.
  const speakers = recordings.read().speakers[0];
  const gaps = A.silences(speakers, 0, speakers.length, RATE / 10).map((gap) => ({ at: gap.at / RATE, seconds: gap.frames / RATE }));
  figures.unheard = { seconds: speakers.length / RATE, silences: gaps, silentSeconds: gaps.reduce((sum, gap) => sum + gap.seconds, 0) };
  note(`with nothing else listening, over ${figures.unheard.seconds.toFixed(0)} s: ${gaps.length} silences of the speakers of 0.1 s or more, `
    + `${figures.unheard.silentSeconds.toFixed(1)} s in all (${STARTS} starts, three stops): ${gaps.map((gap) => gap.seconds.toFixed(2)).join(', ')} s`);
}

// The server ended under the route: told within a second, the application quiet; a route sent
// while no server runs is refused with its reason; once the server is back, the route sent again
// plays the correction.
async function theServerEnds(run, pulse, signal, n) {
  const what = `the server ended (${signal})`;
  let { player, recordings } = await playIntoTheCable(pulse, `before-end-${n}`, { measured: false });
  await outputPlays(recordings, `${what}: before`);
  const afterMs = await stoppedUnder(run, what, () => pulse.stopServer(signal), 'The sound server stopped.');
  await stopPlaying(player, recordings);
  const quiet = await quietAfterwards(run, what);

  await pressRouteButton(run, 'Start correcting \u2192');
  const refused = await pollWhileAlive(run, `${what}: the route sent with no server`, 20000, async () => {
    const m = await meter(run);
    return !m.running && m.error !== 'The sound server stopped.' ? m : false;
  });
  assert.equal(refused.error, `Could not open ${DEVICE}: no sound server answers.`);
  note(`${what}: sent with no server, the route was refused: "${refused.error}"`);

  await pulse.startServer();
  await pulse.addDesktop();
  ({ player, recordings } = await playIntoTheCable(pulse, `after-end-${n}`));
  await pressRouteButton(run, 'Start correcting \u2192');
  await running(run, `${what}, sent again`);
  await outputPlays(recordings, `${what}, sent again`);
  const bands = await correctionHeard(recordings, state, `${what}, sent again`, SETTLE_S, 20, FEWEST_CLEAN_SEGMENTS);
  await stopPlaying(player, recordings);
  figures.ends.push({ signal, afterMs, quiet, refused: refused.error, bands });
}

async function main() {
  const { proxy, runs, home, pulse } = await applicationOnPulseAudio({
    artifacts: ARTIFACTS, processes, log, noise: NOISE, noiseSeconds: PLAY_S + 60, app: APP });
  note('the private PulseAudio runs, with its sinks');

  // No stored route: a person picks the server's ALSA device in the routing panel.
  home.writeSettings({ version: 1, state });
  const run = await runs.start(home, pulse.clientEnvironment(), 'on PulseAudio');
  await run.view.openCell('Routing');
  await run.view.chooseInSelect('Audio backend', 'ALSA');
  await showEveryInput(run);
  figures.offered = { inputs: await offered(run, 'Take audio from'), outputs: await offered(run, 'Play it out of') };
  assert.ok(figures.offered.inputs.includes(DEVICE) && figures.offered.outputs.includes(DEVICE), `${DEVICE} is not offered: ${JSON.stringify(figures.offered)}`);

  await withNothingElseListening(run, pulse);

  await pulse.loopback();
  for (const [name, latencyMs] of [['default-latency', undefined], ['latency-20ms', 20]]) {
    const { player, recordings } = await aMinuteOfNoise(run, pulse, name, latencyMs);
    await stopPlaying(player, recordings);
  }

  await theServerEnds(run, pulse, 'SIGTERM', 1);
  await theServerEnds(run, pulse, 'SIGKILL', 2);

  await runs.quit(run);
  pulse.stop();
  proxy.close();
  passed(path.join(ARTIFACTS, 'figures.json'), figures);
}

runTest(main, processes);
