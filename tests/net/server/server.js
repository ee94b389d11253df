// A stand-in room service for the room client's integration tests: answers the room look-up with
// this machine's address and runs a Socket.IO 0.9 server that answers every "msg" action with a
// "Result" and sends room events on request. Prints "PORTS <look-up> <socket.io>" when listening.
// With TLS_CERT and TLS_KEY set, both servers speak TLS.
'use strict';
const fs = require('fs');
const http = require('http');
const https = require('https');
const io = require('socket.io');

const tls = process.env.TLS_CERT ? {cert: fs.readFileSync(process.env.TLS_CERT), key: fs.readFileSync(process.env.TLS_KEY)} : null;
const make = (handler) => (tls ? https.createServer(tls, handler) : http.createServer(handler));

const lookup = make((req, res) => {
  res.writeHead(200, {'Content-Type': 'application/json'});
  res.end(JSON.stringify({server: process.env.ROOM_HOST || '127.0.0.1'}));
});
const sioServer = make();
const sio = io.listen(sioServer, {log: false, transports: ['websocket']});

sio.sockets.on('connection', (socket) => {
  socket.on('msg', (action) => {
    const result = {type: 'Result', action: action.action, success: true};
    if (action.action === 'CreateRoom') result.roomId = 'R1';
    socket.emit('msg', result);
    if (action.action === 'SetRoomBlob') {
      socket.emit('msg', {type: 'Event', event: 'CustomerJoinedRoom', roomId: 'R1', customerUserId: 'c1', customerName: 'Ann'});
      socket.emit('msg', {type: 'Event', event: 'CustomerMessage', roomId: 'R1', userId: 'c1', message: action.blob});
    }
    if (action.action === 'SendMessageToRoomOwner') setTimeout(() => socket.disconnect(), 20);
  });
});

lookup.listen(0, '127.0.0.1', () => {
  sioServer.listen(0, '127.0.0.1', () => {
    console.log('PORTS ' + lookup.address().port + ' ' + sioServer.address().port);
  });
});
// Ends with the test that started it.
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
