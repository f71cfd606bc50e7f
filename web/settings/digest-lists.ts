// What a user may receive in a workspace's digest, and how much of it they
// left unmuted: the lists the digest section draws.
import { DIGEST_CATEGORIES, type DigestPolicy } from "../shared/workspaces/digest";
import type { RosterMember } from "../shared/workspaces/roster";

export interface DigestLists {
  /** Owners and admins receive everything and need no policy. */
  privileged: boolean;
  categories: string[];
  sources: RosterMember[];
  /** Listed categories and sources that aren't muted; mutes of entries no longer listed don't count. */
  categoriesOn: number;
  sourcesOn: number;
}

export function digestLists(input: {
  role: string | undefined;
  policy: DigestPolicy | null;
  roster: RosterMember[];
  userId: string | null;
  mutedCategories: ReadonlySet<string>;
  mutedSources: ReadonlySet<string>;
}): DigestLists {
  const privileged = input.role === "owner" || input.role === "admin";
  const categories = privileged ? [...DIGEST_CATEGORIES] : (input.policy?.allowed_categories ?? []);
  const allowed = new Set(input.policy?.allowed_source_user_ids ?? []);
  // Roster order; ids of people no longer in the roster don't show.
  const sources = input.roster.filter((m) => (privileged ? m.user_id !== input.userId : allowed.has(m.user_id)));
  return {
    privileged,
    categories,
    sources,
    categoriesOn: categories.filter((c) => !input.mutedCategories.has(c)).length,
    sourcesOn: sources.filter((m) => !input.mutedSources.has(m.user_id)).length,
  };
}
