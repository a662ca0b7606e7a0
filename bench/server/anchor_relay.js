// The anchor of the rendezvous benchmark: a minimal relay on Node's `ws`
// package over TLS that speaks the same register / relay / presence messages
// as corvane-server (without device keys or storage), so both are measured
// by the same load generator in the same run.
//
//   node anchor_relay.js CERT_FILE KEY_FILE
//
// Prints "anchor listening on port N" once it accepts connections.
'use strict';
const fs = require('fs');
const https = require('https');
const { WebSocketServer } = require('ws');

const [certFile, keyFile] = process.argv.slice(2);
const server = https.createServer({ cert: fs.readFileSync(certFile), key: fs.readFileSync(keyFile) });
const wss = new WebSocketServer({ server, path: '/ws', maxPayload: 64 * 1024, perMessageDeflate: false });
const online = new Map();
let nextId = 100000000;

const relayed = new Set(['connect-request', 'connect-response', 'signal', 'bye']);

wss.on('connection', (ws) => {
  let id = null;
  ws.on('message', (data, isBinary) => {
    if (isBinary) return;
    let m;
    try {
      m = JSON.parse(data);
    } catch {
      return;
    }
    if (m === null || typeof m !== 'object' || Array.isArray(m)) return;
    if (m.type === 'register') {
      if (id !== null) return;
      id = String(nextId++);
      online.set(id, ws);
      ws.send(JSON.stringify({ type: 'registered', id }));
    } else if (id === null) {
      // nothing counts before registration
    } else if (m.type === 'presence') {
      if (!Array.isArray(m.ids)) return;
      const ids = m.ids.slice(0, 1000).filter((x) => typeof x === 'string' && online.has(x));
      ws.send(JSON.stringify({ type: 'presence', online: ids }));
    } else if (relayed.has(m.type) && typeof m.to === 'string') {
      const peer = online.get(m.to);
      if (!peer) {
        if (m.type === 'connect-request') ws.send(JSON.stringify({ type: 'peer-offline', id: m.to }));
        return;
      }
      const out = { type: m.type, from: id };
      if (m.data !== undefined) out.data = m.data;
      if (typeof m.accepted === 'boolean') out.accepted = m.accepted;
      peer.send(JSON.stringify(out));
    }
  });
  ws.on('close', () => {
    if (id !== null && online.get(id) === ws) online.delete(id);
  });
  ws.on('error', () => {});
});

server.listen(0, '127.0.0.1', () => {
  console.log(`anchor listening on port ${server.address().port}`);
});
