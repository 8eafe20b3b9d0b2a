#!/usr/bin/env node
'use strict';

// The application, with its console, on a real sound server as a desktop runs one (a private
// PipeWire with null sinks for the cable and the speakers), started and used as a person does,
// the console read through its own web view and driven through the X server:
// - started again and again with a stored route through the server's own path (JACK), a fresh
//   server each time: the route runs every time, at the server's rate, and the speakers play;
//   each time the stream is restarted from the routing panel while the page asks for the device
//   lists over and over, and plays again;
// - a stored route from a cable that was unloaded is refused, saying so;
// - the speakers' sink unloaded under the route: within a second the status says it stopped;
// - stops of the application itself (150 ms each), and the server lengthening its cycle while a
//   player plays, stop nothing;
// - the server's processes ended under a JACK route and under an ALSA route: within a second the
//   status says so, and the application is quiet afterwards (CPU, memory); once the server is
//   back, the lists show the new server's clients, and the route chosen again in the routing
//   panel (JACK) or sent again as it was (ALSA) plays the correction (bands within 0.5 dB).
//
//   tests/e2e/run.sh ../server/application-on-server.js APP ARTIFACTS   (under a display of its own)
//
// STARTS=N sets the number of fresh starts (20).
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, execFileSync } = require('node:child_process');

const { Home } = require('../e2e/application.js');
const { Processes, exitWithin, startBlackHoleProxy } = require('../e2e/processes.js');
const { pollUntil } = require('../e2e/webdriver.js');
const { PrivatePipeWire, RATE } = require('./pipewire.js');
const { demoRoomState, writeNoise, MonitorTap } = require('./monitor-tap.js');
const {
  ApplicationRuns, meter, running, watchForTheStop, stopSinceTheWatch, stoppedUnder, pressRouteButton, stopsOfTheApplication, routeThroughAlsa,
  quietAfterwards, outputPlays, correctionHeard, note, sleep, runTest, passed,
} = require('./application-run.js');

const [APP, ARTIFACTS] = process.argv.slice(2, 4).map((arg) => arg && path.resolve(arg));
if (!APP || !ARTIFACTS) {
  console.error('usage: application-on-server.js APP ARTIFACTS');
  process.exit(2);
}

const STARTS = Number(process.env.STARTS || 20);
const JACK_ROUTE = { deviceType: 'JACK', inputDevice: 'Virtual_Cable', outputDevice: 'Speakers', sampleRate: RATE, bufferSize: 256, queueMs: 30 };
const ALSA_DEVICE = 'PipeWire Sound Server';
const NOISE = path.join(ARTIFACTS, 'noise.wav');
const log = path.join(ARTIFACTS, 'application.log');
const processes = new Processes();
const figures = { starts: [], stops: {} };
const state = demoRoomState();
let runs = null;

// ------------------------------------------------------------------------------ the server

async function freshServer() {
  const pw = new PrivatePipeWire({ folder: path.join(ARTIFACTS, 'pipewire'), processes });
  await pw.start();
  await addSinks(pw);
  return pw;
}

async function addSinks(pw) {
  await pw.addSink('cable', 'Virtual_Cable');
  await pw.addSink('speakers', 'Speakers');
}

// The noise played into the cable, and a recording of the cable's and the speakers' monitors.
async function playIntoTheCable(pw, name) {
  const tap = new MonitorTap(pw, path.join(ARTIFACTS, `${name}.f32`), ['cable', 'speakers']);
  await tap.start();
  const player = processes.add(spawn('pw-play', ['--target', 'cable', NOISE], { env: pw.env, stdio: 'ignore' }), `pw-play ${name}`);
  return { tap, player };
}

async function stopPlaying(playing) {
  const { player } = playing;
  if (player.exitCode === null && player.signalCode === null) player.kill('SIGTERM');
  await exitWithin(player, 30000);
  await playing.tap.stop();
}

// ------------------------------------------------------------------------------ the application

function startConsole(home, pw, name) {
  return runs.start(home, { XDG_RUNTIME_DIR: pw.runtime, DBUS_SESSION_BUS_ADDRESS: pw.env.DBUS_SESSION_BUS_ADDRESS, PULSE_SERVER: pw.env.PULSE_SERVER }, name);
}

const quit = (run) => runs.quit(run);

function settingsWith(routing) {
  return { version: 1, state, routing };
}

// ------------------------------------------------------------------------------ the steps

// A fresh server, the application started with the stored JACK route: it runs at the server's
// rate and the speakers play; then the stream restarted from the panel while the page asks for
// the device lists every few milliseconds, and it plays again.
async function oneStart(home, n) {
  const pw = await freshServer();
  home.writeSettings(settingsWith(JACK_ROUTE));
  const run = await startConsole(home, pw, `start ${n}`);
  const what = `start ${n}`;
  const opened = await running(run, what);
  assert.equal(opened.error, '', `${what}: an error while running`);
  assert.equal(opened.outputRate, RATE, `${what}: the route's rate`);
  assert.equal(opened.duplex, true, `${what}: one device on the server's cycle`);
  const playing = await playIntoTheCable(pw, 'start');
  await outputPlays(playing.tap, what);

  // From the press on, the page asks for the device lists every 5 ms (the first before the
  // route leaves), for a second and a half: the host lists while the route opens.
  await run.view.session.execute(
    `document.addEventListener('click', (event) => {
       if (!event.target.closest || !event.target.closest('.cellpanel button')) return;
       const rescan = () => window.__JUCE__.backend.emitEvent('rescan', { deviceType: 'JACK' });
       rescan();
       const every = setInterval(rescan, 5);
       setTimeout(() => clearInterval(every), 1500);
     }, { capture: true, once: true });`);
  await pressRouteButton(run, 'Restart the stream');
  await sleep(1600);
  const restarted = await running(run, `${what}, restarted`);
  assert.equal(restarted.error, '', `${what}: an error after the restart`);
  await outputPlays(playing.tap, `${what}, restarted`);

  figures.starts.push({ start: n, latencyMs: restarted.latencyMs });
  await stopPlaying(playing);
  await quit(run);
  pw.stop();
}

// A stored route from a cable that was unloaded: refused, the console saying why and marking it.
async function aMissingCable(home, pw) {
  await pw.removeSink('cable');
  home.writeSettings(settingsWith(JACK_ROUTE));
  const run = await startConsole(home, pw, 'a missing cable');
  const status = await pollUntil('the refused route in the status', 20000, async () => {
    const m = await meter(run);
    return !m.running && m.error ? m : false;
  });
  assert.equal(status.error, 'Could not open Virtual_Cable.');
  await run.view.openCell('Routing');
  await run.view.waitForText('.routing .routestat', (text) => text.includes('Not correcting.') && text.includes('Could not open Virtual_Cable.'));
  const shown = await run.view.session.execute(
    `const select = document.querySelector('.routing select[aria-label="Take audio from"]');
     return select.options[select.selectedIndex].textContent.trim();`);
  assert.equal(shown, 'Virtual_Cable (not available)');
  figures.missingCable = status.error;
  await quit(run);
}

// The server lengthens its cycle while a player plays (PipeWire does so for a player that asks
// for a long latency, paplay's, where no client holds the cycle; a JACK client holds it, so here it
// is asked of the server directly), and shortens it again: that stops nothing either.
async function theServerChangesItsCycle(run, pw, what) {
  await watchForTheStop(run);
  const before = await meter(run);
  const player = processes.add(spawn('paplay', ['--device=cable', NOISE], { env: pw.env, stdio: 'ignore' }), `paplay ${what}`);
  const force = (frames) => execFileSync('pw-metadata', ['-n', 'settings', '0', 'clock.force-quantum', String(frames)], { env: pw.env });
  force(2 * before.bufferSize);
  const lengthened = await pollUntil(`${what}: the route on the longer cycle`, 10000, async () => {
    const m = await meter(run);
    return m.bufferSize === 2 * before.bufferSize ? m : false;
  });
  await sleep(1500);
  force(before.bufferSize);
  await pollUntil(`${what}: the route on its cycle again`, 10000, async () => (await meter(run)).bufferSize === before.bufferSize);
  force(0);
  player.kill('SIGTERM');
  await exitWithin(player, 30000);
  await sleep(1000);
  assert.equal(await stopSinceTheWatch(run, what), null, `${what}: a change of the server's cycle stopped the route`);
  const after = await meter(run);
  assert.ok(after.running && after.error === '', `${what}: after the cycle changed: ${JSON.stringify(after)}`);
  note(`${what}: the cycle went from ${before.bufferSize} to ${lengthened.bufferSize} frames and back; the route ran on`);
  return { from: before.bufferSize, to: lengthened.bufferSize };
}

function ourClientsInTheServer(pw) {
  return execFileSync('pw-cli', ['ls', 'Node'], { env: pw.env, encoding: 'utf8' }).split('\n')
    .filter((line) => /node\.name = "Duzezavure/.test(line)).length;
}

function ourPortsInTheGraph(pw) {
  return execFileSync('pw-link', ['-l'], { env: pw.env, encoding: 'utf8' }).split('\n').filter((line) => line.includes('Duzezavure'));
}

async function main() {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  fs.rmSync(log, { force: true });
  writeNoise(NOISE, 90);
  const proxy = await startBlackHoleProxy();
  runs = new ApplicationRuns({ app: APP, processes, log, proxy });
  const home = new Home(path.join(ARTIFACTS, 'home'));

  for (let n = 1; n <= STARTS; n++) {
    await oneStart(home, n);
    note(`start ${n}: ran, played, restarted and played again`);
  }

  const pw = await freshServer();
  await aMissingCable(home, pw);
  note('a missing cable: refused');
  await pw.addSink('cable', 'Virtual_Cable');

  // The speakers unplugged under the route.
  home.writeSettings(settingsWith(JACK_ROUTE));
  const run = await startConsole(home, pw, 'the stops');
  await running(run, 'the stops');
  let playing = await playIntoTheCable(pw, 'speakers');
  await outputPlays(playing.tap, 'before the speakers go');
  await stopsOfTheApplication(run, 'JACK');
  figures.cycleChange = await theServerChangesItsCycle(run, pw, 'JACK');
  figures.stops.speakers = await stoppedUnder(run, 'the speakers unloaded', () => pw.removeSink('speakers'), 'Speakers stopped.');
  await stopPlaying(playing);
  assert.deepEqual(ourPortsInTheGraph(pw), [], 'the route\'s ports are let go');

  // The server ended under the JACK route, then the route sent again once it is back.
  await pw.addSink('speakers', 'Speakers');
  await pressRouteButton(run, 'Start correcting \u2192');
  await running(run, 'the speakers back');
  playing = await playIntoTheCable(pw, 'jack');
  await outputPlays(playing.tap, 'JACK');
  figures.stops.jackServer = await stoppedUnder(run, 'JACK: the server ended', () => pw.stopServer(), 'The sound server stopped.');
  await stopPlaying(playing);
  figures.quiet = { jack: await quietAfterwards(run, 'JACK') };
  await pw.startServer();
  await addSinks(pw);
  playing = await playIntoTheCable(pw, 'jack-again');
  // The back end switched away and back asks for the lists anew: the new server's clients are
  // there to choose, and the route chosen from them plays.
  await run.view.openCell('Routing');
  await run.view.chooseInSelect('Audio backend', 'ALSA');
  await run.view.applyRoute({ deviceType: 'JACK', input: 'Virtual_Cable', output: 'Speakers' });
  await running(run, 'JACK, the server back');
  figures.bands = { jack: await correctionHeard(playing.tap, state, 'JACK, the server back') };
  await stopPlaying(playing);

  // The same through the server's ALSA device, chosen in the routing panel.
  await pw.pactl('set-default-source', 'cable.monitor');
  await pw.pactl('set-default-sink', 'speakers');
  await routeThroughAlsa(run, ALSA_DEVICE);
  await running(run, 'ALSA');
  playing = await playIntoTheCable(pw, 'alsa');
  await outputPlays(playing.tap, 'ALSA');
  await stopsOfTheApplication(run, 'ALSA');
  figures.stops.alsaServer = await stoppedUnder(run, 'ALSA: the server ended', () => pw.stopServer(), `${ALSA_DEVICE} stopped.`);
  await stopPlaying(playing);
  figures.quiet.alsa = await quietAfterwards(run, 'ALSA');
  await pw.startServer();
  await addSinks(pw);
  await pw.pactl('set-default-source', 'cable.monitor');
  await pw.pactl('set-default-sink', 'speakers');
  playing = await playIntoTheCable(pw, 'alsa-again');
  await pressRouteButton(run, 'Start correcting \u2192');
  await running(run, 'ALSA, the server back');
  figures.bands.alsa = await correctionHeard(playing.tap, state, 'ALSA, the server back');
  await stopPlaying(playing);

  // The JACK side was idle while the server went: what it lists now is the new server's, through
  // a client of the new server's own.
  await run.view.chooseInSelect('Audio backend', 'JACK');
  await pollUntil('the new server\'s cable among the JACK inputs', 15000, () => run.view.session.execute(
    `const select = document.querySelector('.routing select[aria-label="Take audio from"]');
     return !!select && [...select.options].some((o) => o.textContent.trim() === 'Virtual_Cable');`));
  assert.ok(ourClientsInTheServer(pw) === 1, `the application's clients in the new server: ${ourClientsInTheServer(pw)}`);

  await quit(run);
  pw.stop();
  proxy.close();
  passed(path.join(ARTIFACTS, 'figures.json'), figures);
}

runTest(main, processes);
