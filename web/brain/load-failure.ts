/**
 * The title of a failed brain screen's toast: a program exception's own
 * message, else the screen's fixed title (a refusal of the backend is an
 * error object of its own, not an exception).
 */
export function failureTitle(error: unknown, title: string): string {
  return error instanceof Error && error.message !== "" ? error.message : title;
}
