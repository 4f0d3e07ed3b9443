// The pages' translation hooks: every marked text goes through the native
// language object (ScriptOM.i18n) with gettext-style calls, and templates are
// filled with the "%N%" rule (the N-th argument, counted from 1).

// Replaces every "%N%" by the N-th argument as plain text; a missing argument
// leaves the placeholder as it stands. Filled values are not scanned again.
export function fill(template, ...args) {
  return String(template).replace(/%(\d+)%/g, (whole, n) => {
    const i = Number(n) - 1;
    return i >= 0 && i < args.length ? String(args[i]) : whole;
  });
}

export function makeHooks(i18n) {
  return {
    t: async (text, ...args) => fill(await i18n.gettext(text), ...args),
    tc: async (context, text, ...args) => fill(await i18n.pgettext(context, text), ...args),
    tn: async (singular, plural, count, ...args) =>
      fill(await i18n.ngettext(singular, plural, count), ...args),
    tcn: async (context, singular, plural, count, ...args) =>
      fill(await i18n.npgettext(context, singular, plural, count), ...args),
    fill,
  };
}
