// The people and companies of the knowledge brain that a meeting mentions,
// each a link to its page. Nothing shows until there is one, nor on a failure.
import { useEffect, useState } from "react";
import { Users } from "lucide-react";
import { useLatestLoad } from "../core/lib/latest-load";
import { Card, CardContent } from "../core/ui";
import { ENTITY_KIND_ICONS, EntityLink, loadMeetingEntities, useBrainVersionStore, type MeetingEntity } from "../brain";

const SHOWN_KINDS = new Set(["person", "company"]);

export function MeetingPeoplePanel({ meetingId }: { meetingId: string }) {
  const version = useBrainVersionStore((s) => s.version);
  const loads = useLatestLoad();
  const [entities, setEntities] = useState<MeetingEntity[]>([]);

  useEffect(() => {
    const current = loads.start();
    loadMeetingEntities(meetingId).then(
      (found) => current() && setEntities(found.filter((e) => SHOWN_KINDS.has(e.kind))),
      () => current() && setEntities([]),
    );
  }, [meetingId, version, loads]);

  if (entities.length === 0) return null;
  return (
    <Card data-testid="meeting-people">
      <CardContent className="flex flex-col gap-3 pt-5">
        <div className="flex items-center gap-2">
          <Users className="size-4" aria-hidden />
          <h3 className="text-sm font-semibold">People & companies</h3>
          <span className="text-xs text-muted-foreground">{entities.length}</span>
        </div>
        <ul className="flex flex-wrap gap-2">
          {entities.map((entity) => {
            const Icon = ENTITY_KIND_ICONS[entity.kind] ?? Users;
            return (
              <li key={entity.id} data-kind={entity.kind} className="flex items-center gap-1.5 rounded-full border border-border px-2.5 py-1 text-xs">
                <Icon className="size-3.5 text-muted-foreground" aria-hidden />
                <EntityLink id={entity.id} name={entity.name} />
              </li>
            );
          })}
        </ul>
      </CardContent>
    </Card>
  );
}
