// Helpers the area functions share.
import { isRecord, json } from "../http";

/** The functions' failure body. */
export const failure = (status: number, code: string, message: string) => json(status, { error: { code, message, details: null } });

export const isText = (value: unknown): value is string => typeof value === "string";

export const meetingIdOf = (body: unknown) => (isRecord(body) && typeof body.meeting_id === "string" ? body.meeting_id : undefined);
