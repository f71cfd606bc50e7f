// "Seen" marks in local storage, shared by all windows: only the key's
// presence counts; the value is when it was set.

/** Whether the mark is set; `unreadable` is the answer when storage can't be read. */
export function hasSeenMark(key: string, unreadable: boolean): boolean {
  try {
    return window.localStorage.getItem(key) !== null;
  } catch {
    return unreadable;
  }
}

/** Sets the mark to now; storage that can't be written leaves it unset, silently. */
export function setSeenMark(key: string): void {
  try {
    window.localStorage.setItem(key, new Date().toISOString());
  } catch {
    // Not remembered.
  }
}
