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

// Set up by the app: a new user's loads wait until it lets that user's data
// in (the second factor passed, or none to pass). Without it they run at once.
let gate: { allowed: string | null; pending: string | null } | null = null;

function runLoads(): void {
  for (const { load } of userChanges.values()) load();
}

/** From now on, a new user's loads wait for `allowUserLoads` of that user. */
export function gateUserLoads(): void {
  gate ??= { allowed: null, pending: null };
}

/** Lets this user's data load (null: nobody's), and runs the loads that waited for them. */
export function allowUserLoads(userId: string | null): void {
  if (!gate) return;
  gate.allowed = userId;
  if (userId !== null && gate.pending === userId) {
    gate.pending = null;
    runLoads();
  }
}

/** The signed-in user changed (or signed out): every follower resets. */
export function resetForUserChange(): void {
  if (gate) gate.pending = null;
  for (const { reset } of userChanges.values()) reset();
}

/** A newly signed-in user's session is ready: every follower loads, once the gate lets them. */
export function loadForNewUser(userId: string): void {
  if (gate && gate.allowed !== userId) {
    gate.pending = userId;
    return;
  }
  runLoads();
}

export function userStoreNames(): string[] {
  return clears.map((c) => c.name);
}
