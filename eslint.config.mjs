// The JavaScript linter's rules (scripts/lint): the page's scripts and ours that run in it.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['build/**', 'node_modules/**'] },
  js.configs.recommended,
  {
    files: ['www/js/**/*.js', 'app/**/*.js', 'bench/**/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'script',
      globals: { ...globals.browser },
    },
    rules: {
      'no-unused-vars': ['error', { args: 'none' }],
      eqeqeq: ['error', 'always', { null: 'ignore' }],
      'no-implicit-globals': 'error',
    },
  },
  {
    // The widgets' helpers inside the desktops: GNOME Shell's extension (GJS) and KWin's script.
    files: ['widgets/desktop/**/*.js', 'tests/desktop/**/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'script',
    },
    rules: {
      'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none', varsIgnorePattern: '^init$' }],
      eqeqeq: ['error', 'always', { null: 'ignore' }],
    },
  },
  {
    // The extensions' bodies: the build brings in the libraries and shell modules by these names
    // and uses the class each defines (cmake/TavuGnomeExtension.cmake).
    files: ['widgets/desktop/gnome-shell/**/body.js', 'tests/desktop/**/body.js'],
    languageOptions: {
      globals: {
        global: 'readonly', log: 'readonly', logError: 'readonly',
        Gio: 'readonly', GLib: 'readonly', Meta: 'readonly', Main: 'readonly', MessageTray: 'readonly',
        St: 'readonly', Shell: 'readonly', AltTab: 'readonly', Workspace: 'readonly',
      },
    },
    rules: {
      'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none', varsIgnorePattern: '^(DesktopWidgets|UnsafeMode)$' }],
    },
  },
  {
    files: ['widgets/desktop/kwin/**/*.js'],
    languageOptions: {
      globals: {
        workspace: 'readonly', KWin: 'readonly', callDBus: 'readonly', print: 'readonly',
        QTimer: 'readonly',
      },
    },
  },
];
