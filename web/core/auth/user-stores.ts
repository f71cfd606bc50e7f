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

export function userStoreNames(): string[] {
  return clears.map((c) => c.name);
}
