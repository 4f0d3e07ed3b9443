// The pages' user cache. A user's avatar is the "path" of ScriptOM.fetchData
// for {type_id: "avatar", object_id: <user id>}, or the default avatar when
// there is no avatar record; a user's data comes from the contacts object's
// "users" and its "byID".

import {avatarImage} from './backend.js';

export function createUsers({om, backend}) {
  const users = new Map();
  const avatars = new Map();

  return {
    async avatar(userId) {
      if (!avatars.has(userId)) {
        const record = await om.fetchData({type_id: 'avatar', object_id: userId});
        avatars.set(userId, record && typeof record.path === 'string' && record.path
            ? record.path : avatarImage('avatar:default'));
      }
      return avatars.get(userId);
    },
    async user(userId) {
      if (!users.has(userId)) {
        const all = backend.contacts ? await backend.contacts.users : undefined;
        const data = all ? await all.byID(userId) : undefined;
        if (data === undefined) return undefined;  // not cached: asked again later
        users.set(userId, data);
      }
      return users.get(userId);
    },
    forget(userId) { users.delete(userId); avatars.delete(userId); },
  };
}
