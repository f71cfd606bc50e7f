// What the fake backend assumes of the hosted one, as one list, area by area.
// Print it: web/node_modules/.bin/tsx tools/fake-backend/assumptions.ts
import { AREAS } from "./areas";

export function assumptionList(): string {
  return AREAS.filter((a) => a.assumptions.length)
    .map((a) => `## ${a.name}\n\n${a.assumptions.map((line) => `- ${line}`).join("\n")}\n`)
    .join("\n");
}

if (import.meta.url === `file://${process.argv[1]}`) console.log(assumptionList());
