// The Settings view's "AI Cleanup" section: cleanup mode and locale, and the
// cloud provider with its key and model. The key lives only in the field while
// it is typed: it is never put in a store, in storage or in a log line, and the
// field is emptied once the key is saved.
import { CheckCircle2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { errorText, invoke } from "../../../shell";
import { useMainWindowStore } from "../../../stores/mainWindowStore";
import { useSettingsStore } from "../../../stores/settingsStore";
import { CLEANUP_LOCALES, CLEANUP_MODES, MODEL_PRESETS, PROVIDERS, modelOptions } from "./options";
import { FieldLabel, Section, Select } from "./parts";

type Status = "idle" | "testing" | "success" | "error";

/** How long "Saved" and "Connected" stay before the status returns to idle. */
const SUCCESS_SHOWN_MS = 2000;

function ProviderBlock() {
  const { provider, model, hasKey } = useMainWindowStore((s) => s.providerSettings);
  const [key, setKey] = useState("");
  const [status, setStatus] = useState<Status>("idle");
  const [error, setError] = useState("");
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const succeed = () => {
    setStatus("success");
    timer.current = setTimeout(() => setStatus("idle"), SUCCESS_SHOWN_MS);
  };
  const failWith = (e: unknown) => {
    setError(errorText(e));
    setStatus("error");
  };
  const settings = () => useMainWindowStore.getState().providerSettings;
  const modelValue = model ?? "";

  const switchProvider = (next: string) => {
    setStatus("idle");
    setError("");
    setKey("");
    const local = next === "local";
    useMainWindowStore.getState().setProviderSettings({
      provider: next,
      model: MODEL_PRESETS[next] ?? "",
      hasKey: local ? false : settings().hasKey,
    });
    if (local) invoke("clear_llm_provider").catch((e) => console.error(errorText(e)));
  };

  const save = () => {
    const apiKey = key === "" ? null : key;
    if (apiKey === null && !hasKey) return;
    invoke("set_llm_provider", { provider, apiKey, model: modelValue }).then(() => {
      if (apiKey !== null) {
        useMainWindowStore.getState().setProviderSettings({ ...settings(), hasKey: true });
        setKey("");
      }
      succeed();
    }, failWith);
  };

  const test = () => {
    if (key === "" && !hasKey) return;
    setStatus("testing");
    setError("");
    invoke("test_llm_connection", { provider, apiKey: key === "" ? null : key, model: modelValue }).then(succeed, failWith);
  };

  return (
    <>
      <Select id="provider" label="Provider" value={provider} options={PROVIDERS} onChange={switchProvider} />
      {provider === "local" ? null : (
        <div data-testid="provider-block" className="space-y-3 border-t border-gray-200 pt-3 dark:border-gray-800">
          {hasKey && key === "" ? (
            <div data-testid="key-saved" className="flex items-center gap-1.5 rounded-md bg-green-50 px-2.5 py-1.5 text-xs font-medium text-green-700 dark:bg-green-900/30 dark:text-green-300">
              <CheckCircle2 size={14} />API key saved
            </div>
          ) : null}
          <div>
            <FieldLabel htmlFor="api-key">API Key</FieldLabel>
            <input id="api-key" data-testid="api-key" type="password" autoComplete="off" spellCheck={false}
              value={key} onChange={(e) => setKey(e.target.value)}
              placeholder={hasKey ? "Enter new key to update" : "Enter API key"}
              className="w-full rounded-md border border-gray-300 bg-white px-2 py-1.5 text-sm text-gray-900 outline-none focus:border-purple-500 dark:border-gray-700 dark:bg-gray-900 dark:text-gray-100" />
          </div>
          <Select id="model" label="Model" value={modelValue} options={modelOptions(provider, modelValue)}
            onChange={(v) => useMainWindowStore.getState().setProviderSettings({ ...settings(), model: v })} />
          <div className="flex min-w-0 items-center gap-2">
            <button type="button" data-testid="provider-save" onClick={save} disabled={key === "" && !hasKey}
              className="rounded-md bg-gray-900 px-3 py-1.5 text-xs font-semibold text-white hover:bg-gray-700 disabled:opacity-40 dark:bg-gray-100 dark:text-gray-900 dark:hover:bg-gray-300">
              {status === "success" ? "Saved" : "Save"}
            </button>
            <button type="button" data-testid="provider-test" onClick={test} disabled={status === "testing"}
              className="rounded-md border border-gray-300 px-3 py-1.5 text-xs font-semibold text-gray-700 hover:bg-gray-50 disabled:opacity-50 dark:border-gray-700 dark:text-gray-200 dark:hover:bg-gray-800">
              {status === "testing" ? "Testing..." : "Test"}
            </button>
            {status === "error"
              ? <span data-testid="provider-error" title={error} className="min-w-0 truncate text-xs text-red-600 dark:text-red-400">{error}</span>
              : null}
            {status === "success"
              ? <span data-testid="provider-connected" className="text-xs font-medium text-green-600 dark:text-green-400">Connected</span>
              : null}
          </div>
        </div>
      )}
    </>
  );
}

export function CleanupSection() {
  const preset = useSettingsStore((s) => s.llmPreset);
  const locale = useSettingsStore((s) => s.llmLocale);
  const set = useSettingsStore.getState();
  return (
    <Section testId="section-cleanup" title="AI Cleanup">
      <div className="grid grid-cols-2 gap-3">
        <Select id="cleanup-mode" label="Mode" value={preset} options={CLEANUP_MODES} onChange={set.setLlmPreset} />
        <Select id="cleanup-locale" label="Locale" value={locale} options={CLEANUP_LOCALES} onChange={set.setLlmLocale} />
      </div>
      <ProviderBlock />
    </Section>
  );
}
