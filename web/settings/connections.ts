// Connecting a mail and calendar account through the browser sign-in hand-off
// is not built yet: both connects fail, and say so.

export const EMAIL_CONNECT_NOT_BUILT = "Connecting email accounts is not built yet.";

export async function connectGoogle(): Promise<unknown> {
  throw new Error(EMAIL_CONNECT_NOT_BUILT);
}

export async function connectOutlook(): Promise<unknown> {
  throw new Error(EMAIL_CONNECT_NOT_BUILT);
}
