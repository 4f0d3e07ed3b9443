// The page's writing direction and language from the i18n object: right to
// left where the current language is written so ("rtl"), the language's
// code on the root element. The windows start again in a new language, so
// each page sets it once at its start.

export async function applyDirection(doc, i18n) {
  const read = (value) => Promise.resolve(value).catch(() => undefined);
  const [rtl, lang] = await Promise.all([read(i18n && i18n.rtl), read(i18n && i18n.lang)]);
  const root = doc.documentElement;
  root.dir = rtl === true ? 'rtl' : 'ltr';
  if (typeof lang === 'string' && /^[a-z]{2,3}$/.test(lang)) root.lang = lang;
  return rtl === true;
}
