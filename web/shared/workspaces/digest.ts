// The digest choices of a workspace: each member's policy (set by owners and
// admins) and each user's own preferences. Until the backend's migration runs
// the two tables don't exist: the readers then give nothing stored and the
// savers throw DigestPrefsNotDeployedError.
import { supabase } from "../../core/backend/client";
import { readAllRows } from "../../core/backend/read-all";

export const DIGEST_CATEGORIES = ["risk", "opportunity", "follow_up", "anomaly", "relationship_change"] as const;
export type DigestCategory = (typeof DIGEST_CATEGORIES)[number];

const LABELS: Record<string, string> = {
  risk: "Risks",
  opportunity: "Opportunities",
  follow_up: "Follow-ups",
  anomaly: "Anomalies",
  relationship_change: "Relationship changes",
};

/** The label of a category; undefined for a value that isn't one. */
export function digestCategoryLabel(category: string): string | undefined {
  return Object.hasOwn(LABELS, category) ? LABELS[category] : undefined;
}

export interface DigestPolicy {
  workspace_id: string;
  member_user_id: string;
  allowed_categories: string[];
  allowed_source_user_ids: string[];
  set_by: string | null;
  updated_at: string | null;
}

export interface DigestPrefs {
  user_id: string;
  workspace_id: string;
  digest_enabled: boolean | null;
  muted_categories: string[] | null;
  muted_source_user_ids: string[] | null;
  updated_at: string | null;
}

export class DigestPrefsNotDeployedError extends Error {
  constructor() {
    super("Digest preferences aren't deployed yet (D-P1 migration pending).");
    this.name = "DigestPrefsNotDeployedError";
  }
}

/** A "table does not exist" answer, told by its code alone. */
export function isMissingTableError(error: unknown): boolean {
  return typeof error === "object" && error !== null && (error as { code?: unknown }).code === "42P01";
}

type Answer<T> = { data: T | null; error: { message: string; code?: string } | null };

/** Runs a read: a missing table gives `empty`, whether the client answers it or throws it. */
async function readOrEmpty<T>(request: PromiseLike<Answer<T>>, empty: T): Promise<T> {
  let answer: Answer<T>;
  try {
    answer = await request;
  } catch (error) {
    if (isMissingTableError(error)) return empty;
    throw error;
  }
  if (answer.error) {
    if (isMissingTableError(answer.error)) return empty;
    throw new Error(answer.error.message);
  }
  return answer.data ?? empty;
}

/** Runs a write: a missing table is `onMissing` (thrown, or nothing for success). */
async function write(request: PromiseLike<{ error: { message: string; code?: string } | null }>, onMissing: "throw" | "ignore"): Promise<void> {
  let error: { message: string; code?: string } | null;
  try {
    ({ error } = await request);
  } catch (thrown) {
    if (!isMissingTableError(thrown)) throw thrown;
    error = thrown as { message: string; code: string };
  }
  if (!error) return;
  if (isMissingTableError(error)) {
    if (onMissing === "ignore") return;
    throw new DigestPrefsNotDeployedError();
  }
  throw new Error(error.message);
}

async function signedInUserId(): Promise<string> {
  const { data } = await supabase.auth.getUser();
  const id = data.user?.id;
  if (!id) throw new Error("Not signed in");
  return id;
}

export async function loadDigestPolicies(workspaceId: string): Promise<DigestPolicy[]> {
  return readOrEmpty<DigestPolicy[]>(
    // One row a member: a big team's are more than one read answers.
    readAllRows<DigestPolicy>(() =>
      supabase
        .from("workspace_digest_policy")
        .select("workspace_id, member_user_id, allowed_categories, allowed_source_user_ids, set_by, updated_at")
        .eq("workspace_id", workspaceId)
        .order("member_user_id", { ascending: true }),
    ),
    [],
  );
}

export async function saveDigestPolicy(policy: {
  workspaceId: string;
  memberUserId: string;
  allowedCategories: string[];
  allowedSourceUserIds: string[];
}): Promise<void> {
  const setBy = await signedInUserId();
  await write(
    supabase.from("workspace_digest_policy").upsert(
      {
        workspace_id: policy.workspaceId,
        member_user_id: policy.memberUserId,
        allowed_categories: policy.allowedCategories,
        allowed_source_user_ids: policy.allowedSourceUserIds,
        set_by: setBy,
      },
      { onConflict: "workspace_id,member_user_id" },
    ),
    "throw",
  );
}

/** Makes the member private again: their policy row goes. */
export async function deleteDigestPolicy(workspaceId: string, memberUserId: string): Promise<void> {
  await write(supabase.from("workspace_digest_policy").delete().eq("workspace_id", workspaceId).eq("member_user_id", memberUserId), "ignore");
}

/** The signed-in user's preferences in the workspace, or null when none are stored. */
export async function loadDigestPrefs(workspaceId: string): Promise<DigestPrefs | null> {
  // Filtered on the user too: another user's row must never be taken for ours, whatever the backend lets through.
  const userId = await signedInUserId();
  return readOrEmpty<DigestPrefs | null>(
    supabase
      .from("user_digest_prefs")
      .select("user_id, workspace_id, digest_enabled, muted_categories, muted_source_user_ids, updated_at")
      .eq("workspace_id", workspaceId)
      .eq("user_id", userId)
      .maybeSingle(),
    null,
  );
}

export async function saveDigestPrefs(prefs: {
  workspaceId: string;
  digestEnabled: boolean;
  mutedCategories: string[];
  mutedSourceUserIds: string[];
}): Promise<void> {
  const userId = await signedInUserId();
  await write(
    supabase.from("user_digest_prefs").upsert(
      {
        user_id: userId,
        workspace_id: prefs.workspaceId,
        digest_enabled: prefs.digestEnabled,
        muted_categories: prefs.mutedCategories,
        muted_source_user_ids: prefs.mutedSourceUserIds,
      },
      { onConflict: "user_id,workspace_id" },
    ),
    "throw",
  );
}
