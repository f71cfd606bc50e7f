/** What a failure says: an error's own message, else the thrown value as text (shell calls reject with plain strings). */
export function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
