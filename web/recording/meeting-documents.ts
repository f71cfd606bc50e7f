// A meeting's documents and field captures as the live page and the pop-out
// keep them: first read once the channel is joined, with what the channel
// brought meanwhile applied to it; and the checklist of variables.
import { useCallback, useEffect, useState } from "react";
import { supabase } from "../core/backend/client";
import type { Document } from "../documents";
import { captureKey, listFieldCaptures, type FieldCapture } from "../shared/documents/captures";
import { normalizeFillFields, type FieldAudience, type FieldType } from "../shared/documents/fills";
import { followRows, replaceById } from "../core/backend/realtime";

export interface DocumentVariable {
  key: string;
  label: string;
  description: string | null;
  type: FieldType;
  audience: FieldAudience;
}

export const FIELD_AUDIENCE_GROUPS: readonly { audience: FieldAudience; label: string }[] = [
  { audience: "self", label: "Your info" },
  { audience: "recipient", label: "From the recipient" },
  { audience: "either", label: "Either party" },
];

const forFilling = (docs: Document[]) => docs.filter((d) => d.usage !== "context");

/** One variable per key over the fill documents, in list order; the first field met describes it. */
export function documentVariables(docs: Document[]): DocumentVariable[] {
  const byKey = new Map<string, DocumentVariable>();
  for (const doc of forFilling(docs))
    for (const field of normalizeFillFields(doc.fields)) {
      const key = captureKey(field.label);
      if (!byKey.has(key)) byKey.set(key, { key, label: field.label, description: field.description, type: field.type, audience: field.audience });
    }
  return [...byKey.values()];
}

/** The fill documents' questions, de-duplicated by their trimmed lower-case form; the first as written. */
export function recipientQuestions(docs: Document[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const doc of forFilling(docs)) {
    if (!Array.isArray(doc.questions)) continue;
    for (const q of doc.questions as unknown[]) {
      if (typeof q !== "string" || q.trim() === "") continue;
      const key = q.trim().toLowerCase();
      if (seen.has(key)) continue;
      seen.add(key);
      out.push(q);
    }
  }
  return out;
}

export const analyzingCount = (docs: Document[]) => docs.filter((d) => d.state === "analyzing" || d.state === "uploaded").length;

type Change<T> = { gone: boolean; row: T };

/**
 * Follows a meeting's rows: the channel first, the read once it is joined,
 * and every change heard before the read answered applied again to its answer.
 */
function useFollowedRows<T, R>(
  meetingId: string | null,
  channelName: string,
  table: string,
  read: (meetingId: string) => Promise<R>,
  apply: (state: R, change: Change<T>) => R,
  empty: () => R,
  keepOnFailure: boolean,
): [R, (change: (state: R) => R) => void] {
  const [state, setState] = useState<R>(empty);
  useEffect(() => {
    setState(empty());
    if (!meetingId) return;
    let current = true;
    let missed: Change<T>[] | null = [];
    const channel = followRows<T & { id: string }>(
      `${channelName}:${meetingId}`,
      table,
      `meeting_id=eq.${meetingId}`,
      (kind, row) => {
        if (!current) return;
        const change = { gone: kind === "delete", row: row as T };
        missed?.push(change);
        setState((s) => apply(s, change));
      },
      () => {
        read(meetingId).then(
          (rows) => {
            if (!current) return;
            const replayed = (missed ?? []).reduce(apply, rows);
            missed = null;
            setState(replayed);
          },
          () => {
            if (current && !keepOnFailure) setState((missed ?? []).reduce(apply, empty()));
            missed = null;
          },
        );
      },
    );
    return () => {
      current = false;
      void supabase.removeChannel(channel);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `read`, `apply`, `empty` and `keepOnFailure` are fixed per use
  }, [meetingId, channelName, table]);
  return [state, setState];
}

async function readMeetingDocuments(meetingId: string): Promise<Document[]> {
  const { data, error } = await supabase.from("documents").select("*").eq("meeting_id", meetingId).order("created_at", { ascending: false });
  if (error) throw new Error(error.message);
  return (data ?? []) as Document[];
}

const applyDocument = (list: Document[], { gone, row }: Change<Document>) => (gone ? list.filter((d) => d.id !== row.id) : replaceById(list, row));
const noDocuments = (): Document[] => [];

/** The meeting's documents, newest first, on the channel "{prefix}:{meeting id}"; a failed read gives none. */
export function useMeetingDocuments(meetingId: string | null, prefix: "docs" | "popout-docs"): { docs: Document[]; onAttached(doc: Document): void } {
  const [docs, setDocs] = useFollowedRows<Document, Document[]>(meetingId, prefix, "documents", readMeetingDocuments, applyDocument, noDocuments, false);
  const onAttached = useCallback((doc: Document) => setDocs((list) => [doc, ...list.filter((d) => d.id !== doc.id)]), [setDocs]);
  return { docs, onAttached };
}

export type CaptureMap = Readonly<Record<string, FieldCapture>>;

function applyCapture(map: CaptureMap, { gone, row }: Change<Partial<FieldCapture>>): CaptureMap {
  const key = row.var_key;
  if (typeof key !== "string") return map;
  if (gone) {
    const { [key]: _removed, ...rest } = map;
    return rest;
  }
  return { ...map, [key]: row as FieldCapture };
}

async function readCaptures(meetingId: string): Promise<CaptureMap> {
  const map: Record<string, FieldCapture> = {};
  for (const row of await listFieldCaptures(meetingId)) map[row.var_key] = row;
  return map;
}

const noCaptures = (): CaptureMap => ({});

/** The meeting's captures by `var_key`, following "captures:{meeting id}"; a failed read leaves the map as it is. */
export function useFieldCaptures(meetingId: string | null): { captures: CaptureMap; put(capture: FieldCapture): void } {
  const [captures, setCaptures] = useFollowedRows<Partial<FieldCapture>, CaptureMap>(
    meetingId,
    "captures",
    "meeting_field_captures",
    readCaptures,
    applyCapture,
    noCaptures,
    true,
  );
  const put = useCallback((capture: FieldCapture) => setCaptures((map) => ({ ...map, [capture.var_key]: capture })), [setCaptures]);
  return { captures, put };
}
