// The pages' own persistent state (the file "<appName> state.json" in the
// user's application-data folder, kept by the native side): read through the
// page powers host.readState and host.writeState, which take and give text.

export function createSettings(host) {
  let cache = null;

  async function load() {
    if (cache) return cache;
    let parsed = null;
    try {
      parsed = JSON.parse((await host.readState()) || '{}');
    } catch {
      parsed = null;  // a damaged state file reads as empty; it is kept until the next save
    }
    cache = parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : {};
    return cache;
  }

  return {
    async get(key, fallback) {
      const state = await load();
      return Object.hasOwn(state, key) ? state[key] : fallback;
    },
    async set(key, value) {
      const state = await load();
      Object.defineProperty(state, key, {value, enumerable: true, writable: true, configurable: true});
      await host.writeState(JSON.stringify(state));
    },
  };
}
