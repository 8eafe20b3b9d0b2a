#!/usr/bin/env node
'use strict';

// The application, with its console, on jackd (JACK's own server, as a desktop without PipeWire
// runs it: its dummy driver, no sound card), started and used as a person does, the console read
// through its own web view and driven through the X server. A client of the server's plays pink
// noise ("noise"); the stored route takes it to the server's outputs ("system"); a recording client
// takes the noise and the route's output ports frame for frame on the server's cycle:
// - the stored route runs at the server's rate and plays the correction (bands within 0.5 dB);
// - the web engine's page process crashing under it (WebKit's does now and then): the console
//   comes back and the route runs on;
// - jackd ended under the route five times, as a person stops it (SIGTERM) and as a crash does
//   (SIGKILL), in turn: each time the application lives, the status says so within a second, the
//   application is quiet for ten seconds (CPU, memory), and once the server is back the route
//   sent again (from the routing panel, or chosen again from the lists a rescan brings) plays;
// - the route's source leaving under it is reported by name;
// - jackd restarted thirty times while no route runs, the page asking for the device lists every
//   5 ms all the while: the lists show the server's clients each time, the application lives, and
//   a route sent at the end plays the correction.
//
//   tests/support/with-private-shm.sh tests/e2e/run.sh ../server/application-on-jackd.js APP ARTIFACTS JACK_SIGNAL
//
// RESTARTS=N sets the number of restarts with no route (30), ENDS=N the ends under a route (5).
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { Home } = require('../e2e/application.js');
const { Processes, startBlackHoleProxy } = require('../e2e/processes.js');
const { PrivateJackd } = require('./jackd.js');
const { RATE } = require('./pipewire.js');
const { demoRoomState, writeNoise } = require('./monitor-tap.js');
const {
  ApplicationRuns, pollWhileAlive, running, stoppedUnder, pressRouteButton, pageProcessCrashes, quietAfterwards, outputPlays, correctionHeard, note,
  runTest, passed,
} = require('./application-run.js');

const [APP, ARTIFACTS, TOOL] = process.argv.slice(2, 5).map((arg) => arg && path.resolve(arg));
if (!APP || !ARTIFACTS || !TOOL) {
  console.error('usage: application-on-jackd.js APP ARTIFACTS JACK_SIGNAL');
  process.exit(2);
}

const ENDS = Number(process.env.ENDS || 5);
const RESTARTS = Number(process.env.RESTARTS || 30);
const SERVER = `duzezavure-app-${process.pid}`;
const ROUTE = { deviceType: 'JACK', inputDevice: 'noise', outputDevice: 'system', sampleRate: RATE, bufferSize: 256, queueMs: 30 };
const NOISE = path.join(ARTIFACTS, 'noise.wav');
const log = path.join(ARTIFACTS, 'application.log');
const processes = new Processes();
const state = demoRoomState();
const figures = { bands: [], ends: [], quiet: [], restarts: 0 };

// The server with the noise playing on it; resolves to the player.
async function serverWithNoise(jackd) {
  await jackd.start();
  return jackd.play('noise', NOISE);
}

// The noise and the route's output, recorded from the server.
function tapTheRoute(jackd, name) {
  return jackd.record('tap', path.join(ARTIFACTS, `${name}.f32`), ['noise:out_1', 'noise:out_2', 'Duzezavure:out_1', 'Duzezavure:out_2']);
}

// Whether the routing panel offers the server's noise as a source now.
function sourceOffered(run) {
  return run.view.session.execute(
    `const select = document.querySelector('.routing select[aria-label="Take audio from"]');
     return !!select && [...select.options].some((o) => o.textContent.trim() === 'noise');`);
}

// The route sent again once the server is back: from the routing panel's button, or chosen again
// from the lists that switching the back end away and back asks for.
async function sendTheRouteAgain(run, fromTheLists) {
  if (!fromTheLists) {
    await pressRouteButton(run, 'Start correcting \u2192');
    return;
  }
  await run.view.openCell('Routing');
  await run.view.chooseInSelect('Audio backend', 'ALSA');
  await run.view.applyRoute({ deviceType: 'JACK', input: 'noise', output: 'system' });
}

// Resolves to the player on the server that is there at the end.
async function endsUnderTheRoute(run, jackd, player) {
  for (let n = 1; n <= ENDS; n++) {
    const signal = n % 2 === 1 ? 'SIGTERM' : 'SIGKILL';
    const what = `end ${n} (${signal})`;
    const afterMs = await stoppedUnder(run, what, () => jackd.stop(signal), 'The sound server stopped.');
    figures.ends.push({ signal, afterMs });
    figures.quiet.push(await quietAfterwards(run, what));

    player = await serverWithNoise(jackd);
    await sendTheRouteAgain(run, n % 2 === 0);
    await running(run, `${what}, sent again`);
    const tap = await tapTheRoute(jackd, `end-${n}`);
    await outputPlays(tap, `${what}, sent again`);
    if (n === ENDS) figures.bands.push(await correctionHeard(tap, state, `${what}, sent again`));
    await tap.stop();
  }
  return player;
}

// No route runs; the page asks for the lists every 5 ms while the server starts and ends, again
// and again.
async function restartsWithNoRoute(run, jackd) {
  await run.view.openCell('Routing');
  await run.view.session.execute(
    "window.__rescans = setInterval(() => window.__JUCE__.backend.emitEvent('rescan', { deviceType: 'JACK' }), 5);");
  for (let n = 1; n <= RESTARTS; n++) {
    const signal = n % 2 === 1 ? 'SIGTERM' : 'SIGKILL';
    await serverWithNoise(jackd);
    await pollWhileAlive(run, `restart ${n}: the server's noise offered`, 15000, () => sourceOffered(run));
    await jackd.stop(signal);
    await pollWhileAlive(run, `restart ${n} (${signal}): the noise no longer offered`, 15000, async () => !(await sourceOffered(run)));
    figures.restarts = n;
  }
  await run.view.session.execute('clearInterval(window.__rescans);');
  note(`${RESTARTS} restarts of the server with no route: the lists followed each, the application lives`);
}

async function main() {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  fs.rmSync(log, { force: true });
  writeNoise(NOISE, 90);
  const proxy = await startBlackHoleProxy();
  const runs = new ApplicationRuns({ app: APP, processes, log, proxy });
  const home = new Home(path.join(ARTIFACTS, 'home'));
  const jackd = new PrivateJackd({ name: SERVER, tool: TOOL, processes, logs: path.join(ARTIFACTS, 'jackd') });

  // The stored route: it runs at the server's rate, on the server's cycle, and plays the correction.
  const firstPlayer = await serverWithNoise(jackd);
  home.writeSettings({ version: 1, state, routing: ROUTE });
  const run = await runs.start(home, { JACK_DEFAULT_SERVER: SERVER }, 'on jackd');
  const opened = await running(run, 'the stored route');
  assert.equal(opened.error, '', 'an error while running');
  assert.equal(opened.outputRate, RATE, "the route's rate");
  assert.equal(opened.duplex, true, "one device on the server's cycle");
  let tap = await tapTheRoute(jackd, 'stored');
  figures.bands.push(await correctionHeard(tap, state, 'the stored route'));
  await tap.stop();
  await pageProcessCrashes(runs, run, "the page's process crashing under the route");

  const player = await endsUnderTheRoute(run, jackd, firstPlayer);

  // The source leaves under the route.
  figures.sourceLeft = await stoppedUnder(run, 'the source leaving', () => jackd.endClient(player, 'SIGKILL'), 'noise stopped.');
  await jackd.stop('SIGTERM');

  await restartsWithNoRoute(run, jackd);

  // A route sent at the end plays.
  await serverWithNoise(jackd);
  await pressRouteButton(run, 'Start correcting \u2192');
  await running(run, 'after the restarts');
  tap = await tapTheRoute(jackd, 'after-restarts');
  figures.bands.push(await correctionHeard(tap, state, 'after the restarts'));
  await tap.stop();

  await runs.quit(run);
  await jackd.stop('SIGTERM');
  proxy.close();
  figures.pageCrashes = runs.pageCrashes;
  passed(path.join(ARTIFACTS, 'figures.json'), figures);
}

runTest(main, processes);
