// The co-pilot: the backend call, the hook, the ownership between windows and the card.
export * from "./cohost";
export * from "./ownership";
export { useCopilot, type Copilot } from "./use-copilot";
export { COPILOT_STARTER_PROMPTS, CopilotCard, CopilotSection, CopilotStatusLine, PromptChips, type CopilotCardProps } from "./CopilotCard";
