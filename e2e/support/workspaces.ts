// Users for the workspace flows: ready to use the frame, signed in past the main tour.
import type { BrowserContext, Page } from "playwright-core";
import { seedReadyUser, type FakeBackend } from "../../tools/fake-backend";
import type { BrowserBed } from "./browser";
import { markMainTourSeen } from "./tours";

export const PASSWORD = "long enough";

export function readyUser(backend: FakeBackend, email: string, name: string) {
  const user = backend.addUser(email, PASSWORD);
  seedReadyUser(backend, user, { full_name: name });
  return user;
}

/** A fresh context signed in as `email`, with the main tour marked seen for `ids`. */
export async function openPastTour(bed: BrowserBed, email: string, ids: string[]): Promise<{ context: BrowserContext; page: Page }> {
  const context = await bed.newContext();
  await markMainTourSeen(context, ids);
  return { context, page: await bed.openSignedIn(context, email, PASSWORD) };
}
