// The front end's own build, plus a list of the source modules in each chunk
// (chunk-modules.json beside the bundle), so a test can say what an entry
// loads by module rather than by size.
import base from "../../web/vite.config.ts";

interface BundleChunk {
  type: string;
  moduleIds?: string[];
}
interface EmitContext {
  emitFile(file: { type: "asset"; fileName: string; source: string }): void;
}

export default {
  ...base,
  plugins: [
    ...(base.plugins ?? []),
    {
      name: "pendro-chunk-modules",
      generateBundle(this: EmitContext, _options: unknown, bundle: Record<string, BundleChunk>) {
        const modules: Record<string, string[]> = {};
        for (const [file, chunk] of Object.entries(bundle)) if (chunk.type === "chunk") modules[file] = chunk.moduleIds ?? [];
        this.emitFile({ type: "asset", fileName: "chunk-modules.json", source: JSON.stringify(modules) });
      },
    },
  ],
};
