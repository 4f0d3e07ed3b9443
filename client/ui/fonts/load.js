// Loads the pages' faces at once, for a page whose text its script makes: a
// page is first drawn once the faces of its text have loaded, which would
// otherwise be asked for only once the markup exists. A page includes it
// deferred, ahead of its own scripts. The style is worked out first: before
// that the document knows none of its style sheets' faces.
getComputedStyle(document.documentElement).fontFamily;
for (const weight of [400, 600, 700]) document.fonts.load(`${weight} 1em "Open Sans"`).catch(() => {});
