// The one index of the areas: each area's tables (with their row rules),
// procedures, functions and the assumptions they stand for. The engine serves
// what is registered here; `assumptions.ts` prints the assumptions as one list.
import type { Area, BackendFunction, Procedure, TableSpec } from "./types";
import * as authTables from "./tables/auth";
import * as billingTables from "./tables/billing";
import * as brainTables from "./tables/brain";
import * as documentTables from "./tables/documents";
import * as feedbackTables from "./tables/feedback";
import * as integrationTables from "./tables/integrations";
import * as legalTables from "./tables/legal";
import * as mailTables from "./tables/mail";
import * as meetingTables from "./tables/meetings";
import * as reviewTables from "./tables/review";
import * as sharingTables from "./tables/sharing";
import * as taskTables from "./tables/tasks";
import * as workspaceTables from "./tables/workspaces";
import * as assistantFunctions from "./functions/assistant";
import * as authFunctions from "./functions/auth";
import * as brainFunctions from "./functions/brain";
import * as documentFunctions from "./functions/documents";
import * as feedbackFunctions from "./functions/feedback";
import * as integrationFunctions from "./functions/integrations";
import * as mailFunctions from "./functions/mail";
import * as meetingFunctions from "./functions/meetings";
import * as reviewFunctions from "./functions/review";
import * as sharingFunctions from "./functions/sharing";
import * as settingsFunctions from "./functions/settings";
import * as taskFunctions from "./functions/tasks";
import * as workspaceFunctions from "./functions/workspaces";
import { assumptions as storageAssumptions } from "./storage";

type Part = Omit<Area, "name">;

/** One area from its tables file and its functions file (either may be absent). */
function area(name: string, ...parts: Part[]): Area {
  return {
    name,
    assumptions: parts.flatMap((p) => p.assumptions),
    tables: Object.assign({}, ...parts.map((p) => p.tables ?? {})),
    procedures: Object.assign({}, ...parts.map((p) => p.procedures ?? {})),
    functions: Object.assign({}, ...parts.map((p) => p.functions ?? {})),
    extend: (tables) => parts.forEach((p) => p.extend?.(tables)),
  };
}

// Sharing widens the meetings' and the review's rules: it comes after them.
export const AREAS: Area[] = [
  area("Auth and second factor", authTables, authFunctions),
  area("Legal and onboarding", legalTables),
  area("Workspaces", workspaceTables, workspaceFunctions),
  area("Meetings and transcripts", meetingTables, meetingFunctions),
  area("Meeting review", reviewTables, reviewFunctions),
  area("Sharing", sharingTables, sharingFunctions),
  area("Co-pilot and assistant", assistantFunctions),
  area("Tasks and notifications", taskTables, taskFunctions),
  area("Billing", billingTables),
  area("Settings", settingsFunctions),
  area("Mail and calendar", mailTables, mailFunctions),
  area("Integrations", integrationTables, integrationFunctions),
  area("Documents", documentTables, documentFunctions),
  area("Knowledge brain", brainTables, brainFunctions),
  area("Storage", { assumptions: storageAssumptions }),
  area("Feedback and crash reports", feedbackTables, feedbackFunctions),
];

export const TABLES: Record<string, TableSpec> = {};
export const PROCEDURES: Record<string, Procedure> = {};
export const FUNCTIONS: Record<string, BackendFunction> = {};

for (const { name, tables = {}, procedures = {}, functions = {} } of AREAS) {
  for (const [table, spec] of Object.entries(tables)) {
    if (table in TABLES) throw new Error(`fake backend: ${name} registers the table ${table} again`);
    // Every table says whose rows are whose: an owner column (the default
    // per-user rule) or a read rule of its own. None is open by omission.
    if (!spec.owner && !spec.read) throw new Error(`fake backend: table ${table} of ${name} has neither an owner column nor a read rule`);
    TABLES[table] = spec;
  }
  for (const [procedure, run] of Object.entries(procedures)) {
    if (procedure in PROCEDURES) throw new Error(`fake backend: ${name} registers the procedure ${procedure} again`);
    PROCEDURES[procedure] = run;
  }
  for (const [fn, run] of Object.entries(functions)) {
    if (fn in FUNCTIONS) throw new Error(`fake backend: ${name} registers the function ${fn} again`);
    FUNCTIONS[fn] = run;
  }
}
for (const { extend } of AREAS) extend?.(TABLES);
