// The sharing window over a shared monitor: the whiteboard's strokes drawn
// over the screen, as large as the shared area, so that a stroke lands
// where the pointer is.
import {backend} from '../../backend.js';
import {createVideoStreams} from '../../libs/videostream.js';

const host = globalThis.host;
const doc = document;
const board = doc.getElementById('share-board');
const streams = host?.bindVideo ? createVideoStreams({host, doc, win: globalThis}) : null;
streams?.observe(board);

let size = '';
async function reportSize() {
  const r = board.getBoundingClientRect();
  const w = Math.round(r.width), h = Math.round(r.height);
  if (w <= 0 || h <= 0 || `${w}x${h}` === size) return;
  const meeting = await (await backend()).getMeeting();
  const sharing = meeting ? await meeting.screenSharing : null;
  const whiteboard = sharing ? await sharing.whiteboard : null;
  if (!whiteboard) return;
  size = `${w}x${h}`;
  await whiteboard.setSize(w, h);
}

const report = (e) => console.error('[share]', e?.message ?? e);
globalThis.addEventListener('resize', () => reportSize().catch(report));
reportSize().catch(report);
