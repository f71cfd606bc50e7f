import { Construction } from "lucide-react";

/** The stand-in's sentence for a part of a page: "Account tag is not built yet.", "Meeting documents are not built yet.". */
export function notBuiltSentence(name: string, plural = false): string {
  return `${name} ${plural ? "are" : "is"} not built yet.`;
}

/** What a page of a subsystem that doesn't exist yet shows: plainly that. */
export function NotBuiltPage({ name }: { name: string }) {
  return (
    <div className="flex h-full min-h-64 flex-col items-center justify-center gap-3 p-8 text-center" data-not-built={name}>
      <Construction className="size-8 text-muted-foreground" aria-hidden />
      <h2 className="text-lg font-semibold">{name}</h2>
      <p className="text-sm text-muted-foreground">This page is not built yet.</p>
    </div>
  );
}
