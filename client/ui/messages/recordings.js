// A call's recordings in its record of the conversation: each recorded
// part with its preview picture and its waveform (fetched through the
// program, shown once they came), a Play button that opens the part in the
// recordings player in the browser, and Download, which opens its file.
// A part is known by its conference id; parts without a player or a file
// address offer nothing to open.
//
// No DOM at import.

import {isWebLink} from '../modalbox.js';

export const RECORDING_TEXTS = Object.freeze(['Call recording', 'Call recording {index} of {count}', 'Play',
  'Download', 'Play call recording {index}', 'Download call recording {index}']);

// The parts of a call record that can be shown: with a conference id and a
// web address to play or to fetch.
export function recordingsOf(callInfo) {
  const parts = Array.isArray(callInfo?.recordings) ? callInfo.recordings : [];
  return parts.filter((r) => r && String(r.conference_id ?? '') !== '' &&
    (isWebLink(r.player_url) || isWebLink(r.base_url)));
}

// The pictures of a recorded part, once fetched: {wave, thumb} addresses.
export function recordingsMarkup(host, callInfo, pictures = new Map(), texts = {}) {
  const t = (id) => texts[id] ?? id;
  const parts = recordingsOf(callInfo);
  const count = parts.length;
  const fill = (id, i) => t(id).replace('{index}', String(i + 1)).replace('{count}', String(count));
  return parts.map((r, i) => {
    const key = String(r.conference_id);
    const shown = pictures.get(key) ?? {};
    const title = count > 1 ? fill('Call recording {index} of {count}', i) : t('Call recording');
    const thumb = shown.thumb ? host.html`<img class="recording-thumb" src="${shown.thumb}" alt="">` : '';
    const wave = shown.wave ? host.html`<img class="recording-wave" src="${shown.wave}" alt="">` : '';
    const play = isWebLink(r.player_url)
      ? host.html`<button type="button" class="message-action" tabindex="-1" data-action="play-recording" data-url="${
        r.player_url}" aria-label="${fill('Play call recording {index}', i)}">${t('Play')}</button>` : '';
    const file = isWebLink(r.base_url)
      ? host.html`<button type="button" class="message-action" tabindex="-1" data-action="play-recording" data-url="${
        r.base_url}" aria-label="${fill('Download call recording {index}', i)}">${t('Download')}</button>` : '';
    return host.html`<div class="recording" data-recording="${key}">${thumb}<div class="recording-body"><div class="recording-title">${
      title}</div>${wave}<div class="recording-actions">${play}${file}</div></div></div>`;
  });
}

// fetchPicture(url): a promise of an address the page may show the
// picture at that web address under (null when it cannot be had).
export function createRecordingPictures(fetchPicture) {
  // By conference id: {wave, thumb}; a part asked for once.
  const known = new Map();
  const asked = new Set();
  return {
    // The pictures known for the parts of these messages; those not asked
    // for yet are fetched, and onCome() is called once any arrives.
    read(messages, onCome) {
      for (const m of messages) {
        for (const r of recordingsOf(m?.call_info)) {
          const key = String(r.conference_id);
          if (asked.has(key)) continue;
          asked.add(key);
          const get = (url) => (isWebLink(url) ? Promise.resolve().then(() => fetchPicture(url)).catch(() => null) : null);
          Promise.all([get(r.wave_form), get(r.thumbs)]).then(([wave, thumb]) => {
            if (!wave && !thumb) return;
            known.set(key, {wave: wave ?? '', thumb: thumb ?? ''});
            onCome?.();
          });
        }
      }
      return known;
    },
  };
}

// The page's fetch of a web picture through the program, as a data
// address (the pages show no other outside pictures).
export async function fetchWebPicture(url) {
  const answer = await fetch(`this://net/${encodeURIComponent(url)}`);
  const type = answer.headers.get('content-type') ?? '';
  if (!answer.ok || !type.startsWith('image/')) return null;
  const bytes = new Uint8Array(await answer.arrayBuffer());
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return `data:${type.split(';')[0]};base64,${btoa(text)}`;
}
