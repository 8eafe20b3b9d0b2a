'use strict';

// What the tests of the application on a real sound server (PipeWire's, jackd, PulseAudio) share: the
// application started with its console, read through its own web view and driven through the X
// server; the status as the console hears it; what the application costs once nothing plays; and
// what a recording of the route's source and its output says of the correction.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { execFileSync } = require('node:child_process');

const { startApplication } = require('../e2e/application.js');
const { Console } = require('../e2e/console.js');
const { exitWithin, freePort } = require('../e2e/processes.js');
const { attach, pollUntil } = require('../e2e/webdriver.js');
const { RATE } = require('./pipewire.js');
const { correctionPlayed } = require('./monitor-tap.js');

const STOP_NOTICED_MS = 1000;
const APP_STOPS = 3;
const APP_STOP_MS = 150;
const QUIET_S = 10;
const MAX_QUIET_CPU_PERCENT = 5;
const MAX_QUIET_GROWTH_KIB = 10 * 1024;
const MAX_BAND_DEVIATION_DB = 0.5;
const MAX_PAGE_CRASHES = 2;

const startedAt = Date.now();

function note(message) {
  console.log(`[${((Date.now() - startedAt) / 1000).toFixed(1)} s] ${message}`);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Runs a test's main; a failure ends every process the test started, so that none outlives it.
function runTest(main, processes) {
  main().catch((error) => {
    console.error(error);
    processes.killAll();
    process.exit(1);
  });
}

function passed(figuresFile, figures) {
  fs.writeFileSync(figuresFile, JSON.stringify(figures, null, 2));
  note('passed');
}

// The application in a home of its own, with the environment `extra` adds (the server's), its
// console attached through the automation door.
class ApplicationRuns {
  constructor({ app, processes, log, proxy }) {
    Object.assign(this, { app, processes, log, proxy });
    this.pageCrashes = 0;
  }

  async start(home, extra, name) {
    const { app, processes, log, proxy } = this;
    const automationPort = await freePort();
    const child = startApplication({ app, processes, log, name, home, automationPort, proxyPort: proxy.port, simulated: false, extra });
    const { driver, session } = await attach({ target: `127.0.0.1:${automationPort}`, port: await freePort(), processes });
    const view = new Console({ session, pid: child.pid });
    session.whenLost = (reopen) => this.pageCrashed(name, child.pid, reopen);
    await view.waitForPage();
    return { app: child, driver, view, name };
  }

  // WebKit's page process crashes now and then (a null pointer in the engine; seen on jackd, as
  // the server came back under the open routing panel): the application says so and loads the
  // console again, and the web driver's session ends with the process. What the run checks is the application's sound,
  // so it goes on in a new session on the console that came back, once or twice; a loss the
  // application did not report, or a third, fails the run.
  async pageCrashed(name, pid, reopen) {
    const told = () => (fs.readFileSync(this.log, 'utf8').match(/^web view: the page's process ended \(it crashed\)$/gm) || []).length;
    await pollUntil(`${name}: the application telling why the web driver's session ended`, 10000, async () => told() > this.pageCrashes);
    this.pageCrashes = told();
    assert.ok(this.pageCrashes <= MAX_PAGE_CRASHES, `${name}: the web engine's page process crashed ${this.pageCrashes} times`);
    note(`${name}: the web engine's page process crashed (${this.pageCrashes} in this run); the console came back, and the run goes on in a new session`);
    await reopen((fresh) => new Console({ session: fresh, pid }).waitForPage());
  }

  // Quits as the desktop asks a program to, and holds it to a clean end.
  async quit(run) {
    run.driver.kill();
    run.app.kill('SIGTERM');
    const { code, signal } = await exitWithin(run.app, 60000);
    assert.equal(signal, null, `${run.name}: ended by ${signal}`);
    assert.equal(code, 0, `${run.name}: quit with exit status ${code}`);
  }
}

function alive(run) {
  return run.app.exitCode === null && run.app.signalCode === null;
}

// Fails, saying how, where the application has ended.
function mustLive(run, what) {
  if (!alive(run)) assert.fail(`${what}: the application ended (${run.app.signalCode || `exit status ${run.app.exitCode}`})`);
}

// pollUntil, for a probe of the running application: an application that ended fails it as such.
async function pollWhileAlive(run, what, timeoutMs, probe) {
  const value = await pollUntil(what, timeoutMs, async () => alive(run) && probe()).catch((error) => {
    mustLive(run, what);
    throw error;
  });
  mustLive(run, what);
  return value;
}

// The status as the console last heard it.
const meter = (run) => run.view.meter();

async function running(run, what) {
  return pollWhileAlive(run, `${what}: the route running`, 20000, async () => {
    const m = await meter(run);
    return m.running ? m : false;
  }).catch(async (error) => {
    throw alive(run) ? new Error(`${error.message}; the status: ${JSON.stringify(await meter(run))}`) : error;
  });
}

// From now on the page notes the time of the first status that says the route does not run. The
// note is the page's: the watch is marked with a token of its own, so that a page loaded since (the
// console back after its page's process crashed) is not taken for one that saw no stop.
let watches = 0;
async function watchForTheStop(run) {
  run.stopWatch = `watch ${++watches}`;
  await run.view.session.execute(
    `window.__stop = null;
     window.__stopWatch = arguments[0];
     if (!window.__stopWatched) {
       window.__stopWatched = true;
       window.__JUCE__.backend.addEventListener('meter', (m) => { if (!m.running && !window.__stop) window.__stop = { at: Date.now(), meter: m }; });
     }`, [run.stopWatch]);
}

// The first status since watchForTheStop that said the route does not run, or null where none
// did. Where the page that kept the note is gone, whether the route stopped meanwhile cannot be
// told: that fails the run, saying so.
async function stopSinceTheWatch(run, what) {
  const { watch, stop } = await run.view.session.execute('return { watch: window.__stopWatch || null, stop: window.__stop || null };');
  if (watch !== run.stopWatch) {
    assert.fail(`${what}: the page that watched for a stop of the route is gone (the console was loaded again); `
      + 'whether the route stopped before cannot be checked');
  }
  return stop;
}

// Waits for the route's stop to be seen; a note that can no longer be read fails at once.
async function stopSeen(run, what, timeoutMs = 10000) {
  const seen = await pollWhileAlive(run, `${what}: the status saying the route stopped`, timeoutMs,
    () => stopSinceTheWatch(run, what).catch((error) => ({ lost: error })));
  if (seen.lost) throw seen.lost;
  return seen;
}

// Something goes away under the running route: the status says so within a second, and the
// application lives on.
async function stoppedUnder(run, what, goAway, error) {
  await watchForTheStop(run);
  const at = Date.now();
  await goAway();
  const stop = await stopSeen(run, what);
  const afterMs = stop.at - at;
  note(`${what}: the status said "${stop.meter.error}" ${afterMs} ms after`);
  assert.ok(afterMs <= STOP_NOTICED_MS, `${what}: the status said it stopped ${afterMs} ms after`);
  assert.equal(stop.meter.error, error);
  return afterMs;
}

// The routing panel's action button, clicked as a person does ("Start correcting →" once the route
// stopped, "Restart the stream" while it runs).
async function pressRouteButton(run, text) {
  await run.view.openCell('Routing');
  await run.view.clickText('.cellpanel button', text);
}

// The routing panel's link to every input, followed where the panel shows only loopback inputs.
// (The panel shows every input already where it once had to show a chosen input that was not
// listed as a loopback input: while the server was away.)
async function showEveryInput(run) {
  const everyInput = '[data-key="route:every-input"]';
  const link = await pollUntil('the link about every input', 15000, () => run.view.session.execute(
    'const link = document.querySelector(arguments[0]); return link ? link.textContent : null;', [everyInput]));
  if (link.includes('show every input')) await run.view.click(everyInput);
}

// The routing panel, as a person switches to a sound server's ALSA device: the back end, every
// input (the server's ALSA device is no loopback input by its name), the device at both ends,
// then the panel's button ("Apply this routing →" while a route runs, "Start correcting →" when
// none does).
async function routeThroughAlsa(run, device, button = 'Apply this routing \u2192') {
  await run.view.openCell('Routing');
  await run.view.chooseInSelect('Audio backend', 'ALSA');
  await showEveryInput(run);
  await run.view.chooseInSelect('Take audio from', device);
  await run.view.chooseInSelect('Play it out of', device);
  await run.view.clickText('.cellpanel button', button);
}

// Three stops of the application itself, 150 ms each: the route goes on.
async function stopsOfTheApplication(run, what) {
  await watchForTheStop(run);
  for (let i = 0; i < APP_STOPS; i++) {
    process.kill(run.app.pid, 'SIGSTOP');
    await sleep(APP_STOP_MS);
    process.kill(run.app.pid, 'SIGCONT');
    await sleep(1500);
  }
  assert.equal(await stopSinceTheWatch(run, what), null, `${what}: a stop of the application stopped the route`);
  const m = await meter(run);
  assert.ok(m.running && m.error === '', `${what}: after the stops: ${JSON.stringify(m)}`);
}

// The web engine's page process under the application (under its web view's helper) ends as in
// a crash (killed: a SIGSEGV sent from outside did not end it here): the console
// comes back and the route plays on, its status unbroken.
async function pageProcessCrashes(runs, run, what) {
  const crashesBefore = runs.pageCrashes;
  const helpers = childrenOf(run.app.pid).filter((pid) => commandOf(pid) === 'DuzezavureWebVi');
  const pages = helpers.flatMap(childrenOf).filter((pid) => commandOf(pid) === 'WebKitWebProces');
  assert.equal(pages.length, 1, `${what}: the page's processes ${JSON.stringify(pages)}`);
  process.kill(pages[0], 'SIGKILL');
  await pollUntil(`${what}: the page's process ending`, 10000, async () => !childrenOf(helpers[0]).includes(pages[0]));
  // Nothing restarts a stopped route by itself: the status running is the route that ran.
  const m = await running(run, `${what}: the console back`);
  assert.equal(m.error, '', `${what}: the status after the page's process crashed`);
  assert.equal(runs.pageCrashes, crashesBefore + 1, `${what}: the web driver's session outlived the page's process`);
  note(`${what}: the console came back; the route ran on`);
}

function childrenOf(pid) {
  const listed = `/proc/${pid}/task/${pid}/children`;
  return fs.existsSync(listed) ? fs.readFileSync(listed, 'utf8').split(' ').filter(Boolean).map(Number) : [];
}

function commandOf(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch (error) {
    return '';
  }
}

// CPU (clock ticks) and resident memory (KiB) of the application's process, from /proc.
function usage(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  const rssKiB = Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
  return { ticks: Number(fields[11]) + Number(fields[12]), rssKiB, at: Date.now() };
}

// Nothing to play: over the next ten seconds the application takes little of a core and does not
// grow.
async function quietAfterwards(run, what) {
  const before = usage(run.app.pid);
  await sleep(QUIET_S * 1000);
  const after = usage(run.app.pid);
  const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
  const cpuPercent = (100 * (after.ticks - before.ticks)) / ticksPerSecond / ((after.at - before.at) / 1000);
  const growthKiB = after.rssKiB - before.rssKiB;
  note(`${what}: afterwards ${cpuPercent.toFixed(1)} % of a core, resident memory ${before.rssKiB} -> ${after.rssKiB} KiB`);
  assert.ok(cpuPercent <= MAX_QUIET_CPU_PERCENT, `${what}: the application takes ${cpuPercent.toFixed(1)} % of a core with nothing to play`);
  assert.ok(growthKiB <= MAX_QUIET_GROWTH_KIB, `${what}: the application grew by ${growthKiB} KiB in ${QUIET_S} s`);
  return { cpuPercent, rssKiB: [before.rssKiB, after.rssKiB] };
}

function rms(x, from, to) {
  let sum = 0;
  for (let i = from; i < to; i++) sum += x[i] * x[i];
  return Math.sqrt(sum / Math.max(1, to - from));
}

// `tap` records the route's source (its first pair) and its output (its second): over the last
// quarter of a second recorded, both carry the noise, the output within 20 dB of the source (the
// correction moves a band by a few dB).
async function outputPlays(tap, what) {
  await pollUntil(`${what}: the output playing`, 15000, async () => {
    const samples = tap.read();
    const [source, output] = [tap.pair(samples, 0)[0], tap.pair(samples, 1)[0]];
    const to = source.length;
    const from = Math.max(0, to - RATE / 4);
    const levels = { source: rms(source, from, to), output: rms(output, from, to) };
    return levels.source > 0.01 && levels.output > 0.1 * levels.source;
  });
}

// What the output played over `seconds`, after `settle` seconds, held to the state, measured from
// at least `fewestSegments` segments that played as the model gives.
async function correctionHeard(tap, state, what, settle = 5, seconds = 15, fewestSegments = 20) {
  await sleep(settle * 1000);
  const from = tap.frames() + 8192;
  await sleep(seconds * 1000);
  const to = tap.frames();
  const samples = tap.read();
  const played = correctionPlayed({ cable: tap.pair(samples, 0), speakers: tap.pair(samples, 1), state, from, to });
  note(`${what}: worst band ${played.worstBandDb.toFixed(3)} dB over ${played.clean.length} of ${played.segments.length} segments`);
  assert.ok(played.clean.length >= fewestSegments, `${what}: only ${played.clean.length} of ${played.segments.length} segments played as the correction gives them`);
  assert.ok(played.worstBandDb <= MAX_BAND_DEVIATION_DB, `${what}: a band is ${played.worstBandDb.toFixed(3)} dB from the state's response`);
  return { worstBandDb: played.worstBandDb, segments: played.clean.length };
}

module.exports = {
  ApplicationRuns, pollWhileAlive, meter, running, watchForTheStop, stopSinceTheWatch, stopSeen, stoppedUnder, pressRouteButton, routeThroughAlsa,
  showEveryInput, stopsOfTheApplication, pageProcessCrashes, quietAfterwards, outputPlays, correctionHeard, note, sleep, runTest, passed,
};
