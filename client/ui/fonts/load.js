// Loads the faces of a page's text at once, for a page whose text its script
// makes: a page is first drawn once the faces of its text have loaded, which
// would otherwise be asked for only once the markup exists. A page includes
// it deferred, ahead of its own scripts. The style is worked out first:
// before that the document knows none of its style sheets' faces. Only the
// regular and semibold weights are set in the pages' text; a bold one loads
// when some text asks for it.
getComputedStyle(document.documentElement).fontFamily;
for (const weight of [400, 600]) document.fonts.load(`${weight} 1em "Open Sans"`).catch(() => {});
