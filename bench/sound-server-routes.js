#!/usr/bin/env node
'use strict';

// Each real route on this machine's own sound server beside PipeWire's own loopback, in one run:
// the silence it adds (points of 5-ms windows silent where the cable was not) and its latency
// (cable's monitor to speakers' monitor). A private PipeWire with null sinks, as the real-server
// test starts it (tests/server/real-server.js), nothing held to a figure.
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..');
const result = spawnSync('node', [
  path.join(root, 'tests/server/real-server.js'),
  path.join(root, 'build/tests/route_probe'),
  path.join(root, 'build/bench-real-server'),
  '--figures-only',
], { stdio: 'inherit' });
process.exit(result.status === null ? 1 : result.status);
