// Bridges one WebSocket connection to standard input and output, so that a test driving
// it through pipes talks to the server with a real WebSocket client.
//
//   node session_bridge.mjs <ws url> <origin>
//
// Prints "#open" once connected, then every received message on a line of its own.
// Each input line is sent as one text message, except:
//   #close      send a close frame
//   #terminate  drop the TCP connection without a close frame
// When the connection ends it prints "#closed <code>" and exits 0; on an error it prints
// "#error <message>" and exits 1.
import readline from 'node:readline';
import WebSocket from 'ws';

const [url, origin] = process.argv.slice(2);
const ws = new WebSocket(url, { origin });
let finished = false;

function finish(line, status) {
  if (finished) return;
  finished = true;
  process.stdout.write(line + '\n', () => process.exit(status));
}

ws.on('open', () => {
  process.stdout.write('#open\n');
  const input = readline.createInterface({ input: process.stdin });
  input.on('line', (line) => {
    if (line === '#close') ws.close();
    else if (line === '#terminate') ws.terminate();
    else ws.send(line);
  });
});
ws.on('message', (data) => process.stdout.write(data.toString('utf8') + '\n'));
ws.on('close', (code) => finish(`#closed ${code}`, 0));
ws.on('error', (error) => finish(`#error ${error.message}`, 1));
