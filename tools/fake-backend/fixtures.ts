// The fixtures' old address: what the area files and the seed helpers export,
// for the tests that import it from here. New code imports the area file.
export { AREAS, FUNCTIONS, PROCEDURES, TABLES } from "./areas";
export { totpQrSvg } from "./auth";
export { clearScripts, scriptCohost, scriptStream, type CohostAnswer, type StreamAnswer } from "./functions/assistant";
export { scriptFill } from "./functions/documents";
export {
  consentReturn,
  scriptBackfill,
  scriptCrmAccount,
  scriptCrmProposal,
  scriptEmailIngest,
  scriptIntegrationSync,
  scriptOAuthAccount,
  type CrmProposalScript,
} from "./functions/integrations";
export { scriptSynthesis, type SynthesisScript } from "./functions/brain";
export { scriptSummary, type SummaryScript } from "./functions/review";
export { scriptShareDelivery, type ShareDelivery } from "./functions/sharing";
export { DEMO_USER, seedDemoUser, seedReadyUser } from "./seed";
export { CURRENT_LEGAL_VERSIONS, newAccountRows } from "./tables/legal";
export type { BackendFunction, Procedure, TableSpec, WriteAction } from "./types";
