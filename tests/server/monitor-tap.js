'use strict';

// What the tests on a real sound server share: the demo room's correction as the console sends
// it, pink noise to play into the cable, one recording of sinks' monitors frame for frame on the
// server's clock (their monitor ports linked into one tap sink, recorded by parec), and the
// correction the speakers played measured in it against the cable's own recording.
const fs = require('node:fs');

const { pinkNoisePeriod } = require('../e2e/recording.js');
const { pollUntil } = require('../e2e/webdriver.js');
const { expectedPath } = require('../e2e/transfer.js');
const { RATE } = require('./pipewire.js');
const A = require('./path-analysis.js');

// The demo room's correction, as the console would send it.
function demoRoomState() {
  const profile = require('../../ui/js/profile.js');
  const demoRoom = require('../../plugin/ui/demo-profile.js');
  return JSON.parse(profile.toJson(profile.stateForProfile(profile.readProfile(demoRoom).profile)));
}

// Pink noise as a 32-bit float WAV file. The right channel is a stretch of the same noise later:
// the two channels differ, so a swapped or mixed pair shows.
function writeNoise(file, seconds) {
  const period = pinkNoisePeriod();
  const frames = seconds * RATE;
  const data = Buffer.alloc(frames * 8);
  for (let f = 0; f < frames; f++) {
    data.writeFloatLE(period[f % period.length], f * 8);
    data.writeFloatLE(period[(f + 4096) % period.length], f * 8 + 4);
  }
  const header = Buffer.alloc(44);
  header.write('RIFF', 0, 'latin1');
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8, 'latin1');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(3, 20);
  header.writeUInt16LE(2, 22);
  header.writeUInt32LE(RATE, 24);
  header.writeUInt32LE(RATE * 8, 28);
  header.writeUInt16LE(8, 32);
  header.writeUInt16LE(32, 34);
  header.write('data', 36, 'latin1');
  header.writeUInt32LE(data.length, 40);
  fs.writeFileSync(file, Buffer.concat([header, data]));
}

// A recording of pairs of channels in one file, 32-bit float, interleaved, frame for frame on the
// server's clock, read while it grows.
class InterleavedRecording {
  constructor(file, channels) {
    this.file = file;
    this.channels = channels;
  }

  frames() {
    return Math.floor(fs.statSync(this.file).size / (4 * this.channels));
  }

  read() {
    const bytes = fs.readFileSync(this.file);
    return new Float32Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / 4 / this.channels) * this.channels);
  }

  // Pair `index`'s two channels of the recording.
  pair(samples, index) {
    return [A.channel(samples, this.channels, 2 * index), A.channel(samples, this.channels, 2 * index + 1)];
  }
}

// The monitors of `sinks` (each two channels, in order) recorded into `file`, interleaved.
class MonitorTap extends InterleavedRecording {
  constructor(pw, file, sinks) {
    super(file, 2 * sinks.length);
    this.pw = pw;
    this.sinks = sinks;
  }

  async start() {
    const { pw, channels } = this;
    const map = Array.from({ length: channels }, (_, i) => `aux${i}`).join(',');
    await pw.addSink('tap', 'Tap', { channels, channelMap: map });
    for (const [i, sink] of this.sinks.entries()) {
      await pw.link(`${sink}:monitor_FL`, `tap:playback_AUX${2 * i}`);
      await pw.link(`${sink}:monitor_FR`, `tap:playback_AUX${2 * i + 1}`);
    }
    fs.rmSync(this.file, { force: true });
    this.recorder = pw.spawn('parec', 'parec', ['--device=tap.monitor', '--format=float32le', `--rate=${RATE}`, `--channels=${channels}`,
      `--channel-map=${map}`, '--latency-msec=20', this.file]);
    await pollUntil('the recording', 20000, async () => fs.existsSync(this.file) && this.frames() > RATE / 10);
  }

  // Ends the recording, and takes the tap sink away where the server still has it.
  async stop() {
    const { recorder } = this;
    if (recorder.exitCode === null && recorder.signalCode === null) recorder.kill('SIGTERM');
    await recorder.exited;
    const sinks = await this.pw.pactl('list', 'short', 'sinks').catch(() => '');
    if (sinks.split('\n').some((line) => line.split('\t')[1] === 'tap')) await this.pw.removeSink('tap');
  }
}

// How the speakers played the cable through `state`, over frames [from, to): the segments where
// the path played exactly what the correction gives (the left channel, which the demo room does
// not delay; the right one glitches with it on one callback), their delays, and each channel's
// bands against the state's response.
function correctionPlayed({ cable, speakers, state, from, to }) {
  const gain = Math.pow(10, expectedPath(state, RATE).flatDb / 20);
  const modelled = A.throughState(cable[0], state, 'left', RATE, from - 16384, to).map((v) => v * gain);
  const segments = A.pathSegments({ x: cable[0], y: speakers[0], modelled, from, to });
  const clean = segments.filter((s) => s.clean);
  const bands = ['left', 'right'].map((side, index) => {
    const sideSegments = clean.map(({ start, delay }) => ({
      start, delay: index === 0 ? delay : A.delayAt(cable[1], speakers[1], start + A.SEGMENT / 2 - A.DELAY_FRAMES / 2) ?? delay,
    }));
    return A.bandsAgainstState({ x: cable[index], y: speakers[index], segments: sideSegments, state, rate: RATE, channel: side });
  });
  return {
    segments,
    clean,
    delays: segments.filter((s) => s.delay !== null).map((s) => s.delay),
    worstBandDb: Math.max(bands[0].worstDb, bands[1].worstDb),
    bands: { left: bands[0].bands, right: bands[1].bands },
  };
}

module.exports = { demoRoomState, writeNoise, InterleavedRecording, MonitorTap, correctionPlayed };
