// What every screen that shows brain entities shares: the link to an
// entity's page, the icon of each kind, and the app paths built from brain ids.
import type { MouseEvent } from "react";
import { useNavigate } from "react-router";
import { Building2, FolderKanban, Handshake, Hash, Package, Users, type LucideIcon } from "lucide-react";
import { cn } from "../core/lib/cn";

/** A kind not listed has no icon here; each caller names its own fallback. */
export const ENTITY_KIND_ICONS: Readonly<Record<string, LucideIcon>> = {
  person: Users,
  company: Building2,
  product: Package,
  deal: Handshake,
  project: FolderKanban,
  topic: Hash,
  commitment: Hash,
};

// Ids come from the backend: one encoded segment each, so "/", "?" or "#" can't reach another route.
export const entityPath = (id: string) => `/entity/${encodeURIComponent(id)}`;
export const meetingPath = (id: string) => `/meeting/${encodeURIComponent(id)}`;

interface EntityLinkProps {
  id?: string | null;
  name: string;
  className?: string;
  title?: string;
}

/** The entity's name, opening its page; plain text without an id. Inside a clickable row it opens only the entity. */
export function EntityLink({ id, name, className, title }: EntityLinkProps) {
  const navigate = useNavigate();
  if (!id) return <span className={className}>{name}</span>;
  const open = (event: MouseEvent) => {
    event.stopPropagation();
    navigate(entityPath(id));
  };
  return (
    <button
      type="button"
      title={title ?? `Open ${name}`}
      onClick={open}
      className={cn("text-left font-medium text-foreground underline-offset-2 hover:underline", className)}
    >
      {name}
    </button>
  );
}
