// What Pendro knows about the people of an upcoming call, from `meeting-prep`.
// The answer is AI output: every field is checked, and what doesn't fit
// falls back to empty rather than reaching the dialog's render.
import { z } from "zod";
import { supabase } from "../core/backend/client";
import { readEdgeError } from "../core/backend/edge-error";

export interface MeetingPrepSection {
  title: string;
  bullets: string[];
}

export interface MeetingPrepPerson {
  name: string;
  email: string;
  known: boolean;
}

export interface MeetingPrepBrief {
  headline: string;
  sections: MeetingPrepSection[];
  people: MeetingPrepPerson[];
}

export interface MeetingPrep {
  brief: MeetingPrepBrief;
  known_count: number;
  generated_at: string;
  cached: boolean;
}

const text = z.string().catch("");
const isObject = (value: unknown) => typeof value === "object" && value !== null && !Array.isArray(value);
/** A list whose elements that aren't objects are dropped; anything else is an empty list. */
const objects = <T extends z.ZodTypeAny>(element: T) =>
  z
    .array(z.unknown())
    .catch([])
    .transform((list) => list.filter(isObject).map((item) => element.parse(item) as z.output<T>));

const sectionSchema = z.object({ title: text, bullets: z.array(z.string()).catch([]) });
const personSchema = z.object({ name: text, email: text, known: z.unknown().transform((v) => v === true) });
const emptyBrief = (): MeetingPrepBrief => ({ headline: "", sections: [], people: [] });
const briefSchema = z.object({ headline: text, sections: objects(sectionSchema), people: objects(personSchema) }).catch(emptyBrief);

const prepSchema = z.object({
  brief: briefSchema,
  known_count: z.number().catch(0),
  generated_at: text,
  cached: z.unknown().transform((v) => v === true),
});

export function normalizeMeetingPrep(raw: unknown): MeetingPrep {
  return prepSchema.parse(isObject(raw) ? raw : {});
}

/** Throws an error carrying the backend's decoded message; a 402 is no different from any other failure here. */
export async function fetchMeetingPrep(calendarEventId: string, force = false): Promise<MeetingPrep> {
  const body = force ? { calendar_event_id: calendarEventId, force: true } : { calendar_event_id: calendarEventId };
  const { data, error } = await supabase.functions.invoke("meeting-prep", { body });
  if (error) throw new Error((await readEdgeError(error)).message);
  return normalizeMeetingPrep(data);
}
