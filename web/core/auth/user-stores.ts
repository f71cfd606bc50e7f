// Every store that holds the signed-in user's data joins this list, so that
// a sign-out (or a change of user) empties all of them, later ones included.
type Clear = () => void;

const clears: { name: string; clear: Clear }[] = [];

/** Registers a store's clear under a name; joining again under the same name replaces it. */
export function joinUserStores(name: string, clear: Clear): void {
  const found = clears.find((c) => c.name === name);
  if (found) found.clear = clear;
  else clears.push({ name, clear });
}

/** Empties every per-user store in the order they joined; one failing clear doesn't stop the rest. */
export function clearUserStores(): void {
  for (const { name, clear } of clears) {
    try {
      clear();
    } catch (error) {
      console.error(`clearing ${name} failed`, error);
    }
  }
}

type UserChange = { reset(): void; load(): void };
const userChanges = new Map<string, UserChange>();

/** Registers what a store does when the signed-in user changes: reset at once, load again once the new user is in. */
export function followUserChange(name: string, change: UserChange): void {
  userChanges.set(name, change);
}

/** The signed-in user changed (or signed out): every follower resets. */
export function resetForUserChange(): void {
  for (const { reset } of userChanges.values()) reset();
}

/** A newly signed-in user's session is ready: every follower loads. */
export function loadForNewUser(): void {
  for (const { load } of userChanges.values()) load();
}

export function userStoreNames(): string[] {
  return clears.map((c) => c.name);
}
