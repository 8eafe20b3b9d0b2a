'use strict';

// What a route on the real sound server did, from one recording that holds, frame for frame on
// the server's clock, what was played into the cable and what came out of each path: the share of
// 5-ms windows that are silent (a dropout is silence), each path's delay, and the correction the
// speakers played against the cable's own recording through the state's sections, as the page's
// scripts design them.
//
// The cable itself goes silent now and then (the player stalls), and a path carries that silence
// along; what a path adds is its own silence where the cable played. The bands are measured only
// from segments where the path played exactly what the model gives (the same gaps, the same
// ringing into them): there the output is the input through the correction.
const Biquad = require('../../ui/js/biquad.js');
const Profile = require('../../ui/js/profile.js');
const { fft, inverseFft, hann, expectedPath } = require('../e2e/transfer.js');

const WINDOW_FRAMES = 240;            // 5 ms at 48 kHz
const SILENCE = 1e-5;
const SEGMENT = 8192;
const DELAY_FRAMES = 16384;
const MAX_DELAY_FRAMES = 8192;        // a path longer than 170 ms is not looked for
const BAND_WIDTH_OCTAVES = 1 / 12;
const GLITCH_SHARE = 0.1;

// One channel of an interleaved float recording.
function channel(samples, channels, index) {
  const frames = Math.floor(samples.length / channels);
  const out = new Float32Array(frames);
  for (let f = 0; f < frames; f++) out[f] = samples[f * channels + index];
  return out;
}

// Whether each 5-ms window of [from, to) is silent.
function silentWindows(x, from, to) {
  const windows = [];
  for (let start = from; start + WINDOW_FRAMES <= to; start += WINDOW_FRAMES) {
    let peak = 0;
    for (let k = start; k < start + WINDOW_FRAMES; k++) peak = Math.max(peak, Math.abs(x[k]));
    windows.push(peak < SILENCE);
  }
  return windows;
}

// Percentage of silent 5-ms windows in [from, to).
function silentPercent(x, from, to) {
  const windows = silentWindows(x, from, to);
  return (100 * windows.filter(Boolean).length) / windows.length;
}

// The stretches of at least `frames` frames within [from, to) in which x is silent (5-ms windows),
// each with the frame it begins at and its length in frames.
function silences(x, from, to, frames) {
  const windows = silentWindows(x, from, to);
  const found = [];
  let start = -1;
  for (let w = 0; w <= windows.length; w++) {
    if (w < windows.length && windows[w]) {
      if (start < 0) start = w;
    } else if (start >= 0) {
      if ((w - start) * WINDOW_FRAMES >= frames) found.push({ at: from + start * WINDOW_FRAMES, frames: (w - start) * WINDOW_FRAMES });
      start = -1;
    }
  }
  return found;
}

// Percentage of y's 5-ms windows in [from, to) that are silent where x, `lag` frames earlier, was
// not (nor in the window either side): the silence the path added of its own. The cable's own
// gaps are carried along by any path, and a correction's ringing may even fill a short one, so
// shares of silent windows alone would not compare.
function addedSilencePercent(x, y, from, to, lag) {
  const added = addedSilentWindows(x, y, from, to, lag);
  return (100 * added.filter(Boolean).length) / added.length;
}

// Whether each of y's 5-ms windows in [from, to) is silence the path added (as above).
function addedSilentWindows(x, y, from, to, lag) {
  const heard = silentWindows(y, from, to);
  const played = silentWindows(x, from - lag, to - lag);
  return heard.map((silent, i) => silent && !played[i] && !played[i - 1] && !played[i + 1]);
}

// The stretches of silence the path added in [from, to) (as above): runs of such windows, each
// with the frame it begins at and its length in frames; a listener hears each as one gap.
function addedSilences(x, y, from, to, lag) {
  const added = addedSilentWindows(x, y, from, to, lag);
  const found = [];
  added.forEach((silent, w) => {
    if (!silent) return;
    if (w > 0 && added[w - 1]) found[found.length - 1].frames += WINDOW_FRAMES;
    else found.push({ at: from + w * WINDOW_FRAMES, frames: WINDOW_FRAMES });
  });
  return found;
}

// The delay of y behind x, in frames, from DELAY_FRAMES frames at `at`: the peak of the
// cross-correlation with the input's spectrum made white (so the peak is narrow whatever the
// correction does to the spectrum's shape), refined between lines. Null when no clear peak.
function delayAt(x, y, at) {
  const n = 2 * DELAY_FRAMES;
  const xr = new Float64Array(n), xi = new Float64Array(n);
  const yr = new Float64Array(n), yi = new Float64Array(n);
  for (let k = 0; k < DELAY_FRAMES; k++) {
    xr[k] = x[at + k] || 0;
    yr[k] = y[at + k] || 0;
  }
  // The same frames of both, zero-padded to twice their length: a lag d puts y's peak d frames
  // after x's, at line d of the correlation.
  fft(xr, xi);
  fft(yr, yi);
  for (let k = 0; k < n; k++) {
    const power = xr[k] * xr[k] + xi[k] * xi[k] + 1e-20;
    const re = (yr[k] * xr[k] + yi[k] * xi[k]) / power;
    const im = (yi[k] * xr[k] - yr[k] * xi[k]) / power;
    yr[k] = re;
    yi[k] = im;
  }
  inverseFft(yr, yi);
  let peak = 0;
  for (let d = 1; d < MAX_DELAY_FRAMES; d++) if (Math.abs(yr[d]) > Math.abs(yr[peak])) peak = d;
  const at0 = Math.abs(yr[peak]);
  const sorted = Array.from(yr.subarray(0, MAX_DELAY_FRAMES), Math.abs).sort((a, b) => a - b);
  if (at0 < 8 * sorted[Math.floor(MAX_DELAY_FRAMES / 2)]) return null;
  const before = peak > 0 ? Math.abs(yr[peak - 1]) : at0;
  const after = Math.abs(yr[peak + 1]);
  const curve = before - 2 * at0 + after;
  return peak + (curve < 0 ? (0.5 * (before - after)) / curve : 0);
}

// Whether y, in the 5-ms windows of [start, start + frames), is what `modelled` gives `lag`
// frames earlier (the cable through the path as modelled, at the path's gain): no window differs
// by more than a tenth of its power. A dropout differs, and so does a block played twice or
// skipped, which leaves no silence behind.
function matchesModel(modelled, y, start, frames, lag) {
  for (let w = start; w + WINDOW_FRAMES <= start + frames; w += WINDOW_FRAMES) {
    let residual = 0, power = 0;
    for (let k = w; k < w + WINDOW_FRAMES; k++) {
      const expected = modelled[k - lag];
      const difference = y[k] - expected;
      residual += difference * difference;
      power += Math.max(y[k] * y[k], expected * expected);
    }
    if (residual > GLITCH_SHARE * power + 1e-12 * WINDOW_FRAMES) return false;
  }
  return true;
}

// The path's segments of SEGMENT frames in [from, to), each with its delay (measured round its
// middle: a path may change its length at a glitch) and whether the path played in it exactly
// what the model gives.
function pathSegments({ x, y, modelled, from, to }) {
  const segments = [];
  for (let start = from; start + SEGMENT <= to; start += SEGMENT) {
    const delay = delayAt(x, y, start + SEGMENT / 2 - DELAY_FRAMES / 2);
    const clean = delay !== null && matchesModel(modelled, y, start, SEGMENT, Math.round(delay));
    segments.push({ start, delay, clean });
  }
  return segments;
}

// The cable's recording through the state's bands on one channel, as the page's scripts design
// them (bells, the engine's only band type), from a second before `from` so the sections have
// settled; frames before `from - 48000` are left at 0. The flat gain and the channel's delay
// are left out: neither moves a band's level against another's.
function throughState(x, state, side, rate, from, to) {
  const s = Profile.sanitizeState(state);
  const sections = s.bypass ? [] : Profile.activeBands(s)
    .filter((band) => (band.type === undefined || band.type === 'bell') && (!band.stereo || band.stereo === 'stereo' || band.stereo === side))
    .map((band) => new Biquad.BiquadFilter(Biquad.designPeak(band.freqHz, rate, band.q || 1, band.gainDb || 0)));
  const out = new Float64Array(x.length);
  for (let f = Math.max(0, from - rate); f < Math.min(to, x.length); f++) {
    let v = x[f];
    for (const section of sections) v = section.processSample(v);
    out[f] = v;
  }
  return out;
}

// The path's level in a narrow band round each frequency the state corrects, less its flat
// gain, against the cable's recording through the state's sections over the same segments
// (a deviation of 0 dB is the correction exactly); and the state's response in each band, the
// modelled output over the input.
function bandsAgainstState({ x, y, segments, state, rate, channel: side }) {
  const expected = expectedPath(state, rate);
  const from = Math.min(...segments.map((s) => s.start - Math.round(s.delay)));
  const to = Math.max(...segments.map((s) => s.start - Math.round(s.delay))) + SEGMENT;
  const modelled = throughState(x, state, side, rate, from, to);
  const window = hann(SEGMENT);
  const lines = SEGMENT / 2 + 1;
  const outPower = new Float64Array(lines);
  const modelPower = new Float64Array(lines);
  const inPower = new Float64Array(lines);
  const power = (source, first) => {
    const re = new Float64Array(SEGMENT), im = new Float64Array(SEGMENT);
    for (let k = 0; k < SEGMENT; k++) re[k] = source[first + k] * window[k];
    fft(re, im);
    return (k) => re[k] * re[k] + im[k] * im[k];
  };
  for (const { start, delay } of segments) {
    const first = start - Math.round(delay);
    const heard = power(y, start), model = power(modelled, first), played = power(x, first);
    for (let k = 0; k < lines; k++) {
      outPower[k] += heard(k);
      modelPower[k] += model(k);
      inPower[k] += played(k);
    }
  }
  const lineHz = rate / SEGMENT;
  const bands = expected.centres.map((freqHz) => {
    let first = Math.ceil((freqHz * Math.pow(2, -BAND_WIDTH_OCTAVES / 2)) / lineHz);
    let last = Math.floor((freqHz * Math.pow(2, BAND_WIDTH_OCTAVES / 2)) / lineHz);
    if (last < first) first = last = Math.round(freqHz / lineHz);
    let out = 0, model = 0, inp = 0;
    for (let k = first; k <= last; k++) {
      out += outPower[k];
      model += modelPower[k];
      inp += inPower[k];
    }
    const measuredDb = 10 * Math.log10(out / inp) - expected.flatDb;
    const modelDb = 10 * Math.log10(model / inp);
    return { freqHz, measuredDb, modelDb, deviationDb: 10 * Math.log10(out / model) - expected.flatDb };
  });
  const worstDb = Math.max(...bands.map((band) => Math.abs(band.deviationDb)));
  return { bands, worstDb };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length === 0 ? NaN : sorted[Math.floor(sorted.length / 2)];
}

module.exports = { WINDOW_FRAMES, SEGMENT, DELAY_FRAMES, channel, throughState, matchesModel, pathSegments, silentWindows, silentPercent, silences, addedSilencePercent, addedSilences, delayAt, bandsAgainstState, median };
