// Values of a meeting's document fields captured while it records: one row
// per meeting and variable, found in the conversation or typed.
import { supabase } from "../../core/backend/client";
import { throwEdgeError } from "../../core/backend/edge-error";
import type { FieldAudience, FieldType } from "./fills";

export interface FieldCapture {
  id?: string;
  meeting_id: string;
  var_key: string;
  owner_id: string;
  label: string;
  field_type: string | null;
  audience: string | null;
  value: string;
  source_quote: string | null;
  captured_via: "ai" | "manual";
}

/** The variable a field label stands for: labels differing only in case and blanks are one. */
export const captureKey = (label: string) => label.trim().toLowerCase().replace(/\s+/g, " ");

export interface ExtractRequest {
  meetingId: string;
  field: { label: string; description?: string | null; type?: string | null; audience?: string | null };
  tailText?: string | null;
}

export interface ExtractAnswer {
  found?: boolean;
  value?: string;
  source_quote?: string | null;
  [member: string]: unknown;
}

export async function extractField({ meetingId, field, tailText }: ExtractRequest): Promise<ExtractAnswer> {
  const { data, error } = await supabase.functions.invoke("extract-field", {
    body: {
      meeting_id: meetingId,
      field: { label: field.label, description: field.description ?? null, type: field.type ?? null, audience: field.audience ?? null },
      tail_text: tailText ?? null,
    },
  });
  if (error) return throwEdgeError(error, "Couldn't grab that from the conversation");
  if (!data) throw new Error("No response from extract-field");
  return data as ExtractAnswer;
}

export async function listFieldCaptures(meetingId: string): Promise<FieldCapture[]> {
  const { data, error } = await supabase.from("meeting_field_captures").select("*").eq("meeting_id", meetingId);
  if (error) throw new Error(`Couldn't load captures: ${error.message}`);
  return (data ?? []) as FieldCapture[];
}

export interface SaveCaptureRequest {
  meetingId: string;
  varKey: string;
  label: string;
  fieldType?: FieldType | string | null;
  audience?: FieldAudience | string | null;
  value: string;
  sourceQuote?: string | null;
  via: "ai" | "manual";
}

/** Stores the capture over any earlier one for the same variable; every column is written, so a typed value drops the quote. */
export async function saveFieldCapture(request: SaveCaptureRequest): Promise<FieldCapture> {
  const { data: auth, error: authError } = await supabase.auth.getUser();
  if (authError || !auth.user) throw new Error("Not signed in");
  const { data, error } = await supabase
    .from("meeting_field_captures")
    .upsert(
      {
        meeting_id: request.meetingId,
        owner_id: auth.user.id,
        var_key: request.varKey,
        label: request.label,
        field_type: request.fieldType ?? null,
        audience: request.audience ?? null,
        value: request.value,
        source_quote: request.sourceQuote ?? null,
        captured_via: request.via,
      },
      { onConflict: "meeting_id,var_key" },
    )
    .select("*")
    .maybeSingle();
  if (error || !data) throw new Error(`Couldn't save capture: ${error?.message ?? "no row returned"}`);
  return data as FieldCapture;
}
