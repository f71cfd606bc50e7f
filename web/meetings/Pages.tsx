// The meetings area's routes; each page is its own chunk, loaded when first shown.
import { lazy } from "react";
import { lazyPage } from "../core/ui/lazy-page";

export const MeetingsPage = lazyPage(() => import("./MeetingsPage").then((m) => m.MeetingsPage));
export const TranscriptPage = lazyPage(() => import("./TranscriptPage").then((m) => m.TranscriptPage));
export const SharedInboxPage = lazyPage(() => import("./SharedPages").then((m) => m.SharedInboxPage));
export const SharedMeetingPage = lazyPage(() => import("./SharedPages").then((m) => m.SharedMeetingPage));
// The review has no frame of its own: the meeting route shows it inside its Suspense.
export const MeetingReviewPage = lazy(() => import("./MeetingReviewPage").then((m) => ({ default: m.MeetingReviewPage })));
