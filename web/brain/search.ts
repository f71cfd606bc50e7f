// The top bar's search over what the front end already holds: meetings,
// tasks and the brain's grouped entities, each type in its own order.
import type { GroupedEntity } from "./records";
import { entityPath, meetingPath } from "./EntityLink";
import { tasksPageLink } from "../shared/tasks/link";

export const SEARCH_HITS_PER_TYPE = 5;

export interface SearchHit {
  type: "meeting" | "task" | "entity";
  id: string;
  label: string;
  sub?: string;
  kind?: string;
  /** A task's row on the tasks page. */
  to?: string;
}

interface Titled {
  id: string;
  title: string | null | undefined;
}

interface Searchable {
  meetings: readonly (Titled & { status: string })[];
  tasks: readonly (Titled & { sourceActionItemId?: string })[];
  entities: readonly GroupedEntity[];
}

export const searchNeedle = (query: string) => query.trim().toLowerCase();

function firstMatches<T>(items: readonly T[], matches: (item: T) => boolean): T[] {
  const found: T[] = [];
  for (const item of items) {
    if (found.length === SEARCH_HITS_PER_TYPE) break;
    if (matches(item)) found.push(item);
  }
  return found;
}

/** Meetings, then tasks, then entities (by name or alias), at most five of each; none for a blank query. */
export function searchHits(query: string, { meetings, tasks, entities }: Searchable): SearchHit[] {
  const needle = searchNeedle(query);
  if (needle === "") return [];
  const has = (text: string | null | undefined) => (text ?? "").toLowerCase().includes(needle);
  return [
    ...firstMatches(meetings, (m) => has(m.title)).map((m): SearchHit => ({ type: "meeting", id: m.id, label: m.title ?? "", sub: m.status })),
    ...firstMatches(tasks, (t) => has(t.title)).map((t): SearchHit => ({ type: "task", id: t.id, label: t.title ?? "", to: tasksPageLink(t) })),
    ...firstMatches(entities, (e) => has(e.name) || e.aliases.some(has)).map((e): SearchHit => ({
      type: "entity",
      id: e.id,
      label: e.name,
      sub: e.kind,
      kind: e.kind,
    })),
  ];
}

/** A task opens the task list, scrolled to its row. */
export function hitPath(hit: SearchHit): string {
  if (hit.type === "meeting") return meetingPath(hit.id);
  if (hit.type === "entity") return entityPath(hit.id);
  return hit.to ?? "/tasks";
}
